#pragma once

#include "state/Connection.h"
#include "ui/shell/AppSection.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace tmk {

// What the windows show: the section, the selected event or approval, the selected connection,
// and the replay and new-connection requests. `open` turns a tandemark: link into these; links
// only navigate. Every change is signalled at once, field by field. Main thread.
class Router : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::function<QList<Connection>()> connections; // in list order; empty: the shared Store's
    };

    explicit Router(Options options = {}, QObject* parent = nullptr);
    static Router& shared();

    std::optional<AppSection> section() const { return m_section; }
    std::optional<QUuid> eventID() const { return m_eventID; }
    std::optional<QUuid> connectionID() const { return m_connectionID; }
    bool replay() const { return m_replay; }
    bool addConnection() const { return m_addConnection; }

    void setSection(std::optional<AppSection> section);
    void setEventID(std::optional<QUuid> id);
    void setConnectionID(std::optional<QUuid> id);
    void setReplay(bool replay);
    void setAddConnection(bool add);

    // Applies one link; anything not ours, or not understood, changes nothing or shows home.
    void open(const QString& url);

    // The parts of a link as `open` reads them; exposed for the tests of the parser.
    struct Link {
        QString host;
        QString argument;
    };
    static std::optional<Link> parse(const QString& url);

Q_SIGNALS:
    void sectionChanged();
    void eventIDChanged();
    void connectionIDChanged();
    void replayChanged();
    void addConnectionChanged();

private:
    std::optional<QUuid> connectionNamed(const QString& name) const;

    Options m_options;
    std::optional<AppSection> m_section = AppSection::Home;
    std::optional<QUuid> m_eventID;
    std::optional<QUuid> m_connectionID;
    bool m_replay = false;
    bool m_addConnection = false;
};

} // namespace tmk
