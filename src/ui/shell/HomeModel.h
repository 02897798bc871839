#pragma once

#include "activity/ActivityEvent.h"
#include "safety/Calendar.h"
#include "ui/shell/AIAppSetup.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace tmk {

class ActivityLog;
class ApprovalCenter;
class McpService;
class Router;
class Store;
class UndoStore;

// What the home screen shows and does, derived from the services at each change: the status
// header, the approvals banner, today's five figures, the latest calls and the first steps.
// It observes the Store, the activity log, the approval center, the MCP service and the router
// and signals `changed` for each of their changes; the undo store is read, not observed.
// Main thread.
class HomeModel : public QObject {
    Q_OBJECT
public:
    struct Options {
        Store* store = nullptr;
        ActivityLog* activity = nullptr;
        ApprovalCenter* approvals = nullptr;
        Router* router = nullptr;
        McpService* service = nullptr;  // null: not running
        UndoStore* undo = nullptr;      // null: no undo points
        AIAppSetup* setup = nullptr;    // null: the empty setup
        std::function<QDateTime()> now; // empty: the system clock
        Calendar calendar = Calendar::system();
    };

    static constexpr int latestCount = 8;
    static constexpr int quickInstallCount = 5;

    struct Status {
        QString title;
        QString pill;
        QString pillSymbol;
        QString subtitle;
        bool operator==(const Status&) const = default;
    };
    static Status status(bool paused, bool running);
    static QString connectionsPill(qsizetype count);
    static QString activeAppsPill(qsizetype count);
    // "<n> action(s) waiting for your approval"; none with nothing waiting.
    static std::optional<QString> bannerText(qsizetype pending);
    static QString pauseLabel(bool paused);
    static QString pauseSymbol(bool paused);
    static QString pauseToolTip(bool paused);

    struct Figures {
        qint64 calls = 0;
        qint64 changes = 0;
        qint64 blocked = 0;
        qint64 undoPoints = 0;
        qint64 tokens = 0;
        bool operator==(const Figures&) const = default;
    };
    struct Figure {
        QString value;
        QString label;
        QString symbol;
    };

    explicit HomeModel(Options options, QObject* parent = nullptr);

    bool paused() const;
    bool running() const;
    Status status() const { return status(paused(), running()); }
    QString connectionsPill() const;
    QString activeAppsPill() const;
    std::optional<QString> bannerText() const;

    Figures figures() const;
    // The five tiles in order, with their texts.
    QList<Figure> figureTiles() const;

    // The first eight calls of all days, newest first; an empty list shows "Nothing yet".
    QList<ActivityEvent> latest() const;
    // Whether a divider goes below each of `shown`: all but the row of the last shown id.
    static QList<bool> dividersBelow(const QList<ActivityEvent>& shown);

    // The first five targets whose app is present and that are not a profile.
    QList<AIClientTarget> quickInstallTargets() const;
    AIAppSetup& setup() const;
    bool showsFirstConnection() const;

    // The clock and calendar the rows read.
    QDateTime now() const;
    const Calendar& calendar() const { return m_options.calendar; }

    // Actions.
    void togglePause();
    void openActivity();
    void openEvent(const QUuid& id);
    void reviewApprovals();
    void addConnection();

    static inline const QString emptyTitle = QStringLiteral("Nothing yet");
    static inline const QString emptyMessage =
        QStringLiteral("When an AI app uses Tandemark, every call appears here as it happens.");
    static inline const QString firstConnectionTitle = QStringLiteral("Add your first connection");
    static inline const QString firstConnectionText = QStringLiteral("A server, a database or Redis. Secrets stay in your keyring.");

Q_SIGNALS:
    void changed();

private:
    qint64 tokensToday(const QList<ActivityEvent>& today) const;

    Options m_options;
    // Grapheme counts of finished outputs by event id, with the output length they were taken at.
    struct Counted {
        qsizetype length = 0;
        qint64 graphemes = 0;
    };
    mutable QHash<QUuid, Counted> m_counted;
};

} // namespace tmk
