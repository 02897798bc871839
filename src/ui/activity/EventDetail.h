#pragma once

#include "activity/ActivityEvent.h"
#include "activity/UndoRecord.h"
#include "safety/Calendar.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QMessageBox;
class QPushButton;
class QScrollArea;

namespace tmk {

class CallTimeline;
class Router;
class Theme;
class UndoStore;

// Everything about one call, and the undo of a change it made, after a confirmation. Made anew
// for each picked call; the host hands in the event again whenever the log changes. The undo is
// awaited, and an answer for a pane that is gone is dropped. Main thread.
class EventDetail : public QWidget {
    Q_OBJECT
public:
    using Undo = std::function<QCoro::Task<std::optional<QString>>(QUuid eventID)>;

    struct Options {
        UndoStore* undoStore = nullptr;  // required
        Router* router = nullptr;        // required
        Undo undo;                       // the hub's undo of an event; required
        std::function<void()> onClose;   // empty: no close button
        std::function<QDateTime()> now;  // empty: the system clock
        Calendar calendar = Calendar::system();
    };

    EventDetail(ActivityEvent event, Options options, QWidget* parent = nullptr);
    ~EventDetail() override;

    const ActivityEvent& event() const { return m_event; }
    void setEvent(const ActivityEvent& event);
    // Re-reads the undo store and the router, keeping the scroll position.
    void refresh();

    bool undoing() const { return m_undoing; }
    std::optional<QString> undoError() const { return m_undoError; }
    bool confirmUndo() const { return m_confirm != nullptr; }

    // What the pane shows, as functions of the call.
    static QString statusWord(ActivityEvent::Status status);
    static QString headerSymbol(ActivityEvent::Status status);
    static QColor statusColour(ActivityEvent::Status status, const Theme& theme);
    static QList<QPair<QString, QString>> facts(const ActivityEvent& event, const Calendar& calendar);
    static bool showsUndo(const ActivityEvent& event, const std::optional<UndoRecord>& record);
    // Why a done change shows no undo: the store's problem, while it lasts.
    static std::optional<QString> undoProblem(const ActivityEvent& event, const std::optional<UndoRecord>& record, const QString& problem);
    static bool showsReplayButton(const ActivityEvent& event);
    static QString outputTitle(const ActivityEvent& event);
    static QString outputText(const ActivityEvent& event);
    static QString truncatedText();
    static QString confirmTitle();
    static QString confirmButtonText();

Q_SIGNALS:
    void undoFinished();

private:
    QDateTime now() const;
    void rebuild();
    void askUndo();
    void runUndo();
    void takeUndoAnswer(std::optional<QString> error);

    ActivityEvent m_event;
    Options m_options;
    bool m_undoing = false;
    std::optional<QString> m_undoError;
    QMessageBox* m_confirm = nullptr;
    QScrollArea* m_scroll;
    QWidget* m_content = nullptr;
    CallTimeline* m_timeline = nullptr;
    QTimer m_tick; // the running and waiting clocks, every second while in progress
};

} // namespace tmk
