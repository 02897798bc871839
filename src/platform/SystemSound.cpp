/*
 * Maps sound names to event ids through one table and plays them with libcanberra. play looks the
 * id up on the calling thread and hands it to a single process-wide Player, whose one-thread pool
 * opens the context and starts the sound.
 */
#include "platform/SystemSound.h"

#include <QHash>
#include <QLoggingCategory>
#include <QThreadPool>

#include <canberra.h>

#include <mutex>

namespace tmk {

Q_LOGGING_CATEGORY(lcSound, "tmk.sound")

namespace {

struct SoundName {
    const char* name;
    const char* eventId;
};

// The order here is the order names() returns, and lookups by name are case-sensitive.
constexpr SoundName kSounds[] = {
    {"Glass", "message-new-instant"}, {"Ping", "bell"},      {"Pop", "message"},
    {"Purr", "complete"},             {"Submarine", "phone-incoming-call"},
    {"Tink", "dialog-information"},   {"Hero", "service-login"},
    {"Funk", "dialog-warning"},       {"Sosumi", "window-attention"},
};

// One context for the process, opened on the worker on first use; destroyed at exit after the
// worker has finished.
class Player {
public:
    // A single thread keeps sounds in the order requested.
    Player() { m_worker.setMaxThreadCount(1); }
    ~Player()
    {
        // Queued jobs use m_context, so they must finish before it is destroyed.
        m_worker.waitForDone();
        if (m_context)
            ca_context_destroy(m_context);
    }

    void play(QByteArray eventId)
    {
        // The id is captured by value, since the job outlives this call.
        m_worker.start([this, eventId] {
            std::lock_guard guard(m_lock);
            if (!m_context && ca_context_create(&m_context) != CA_SUCCESS) {
                // Back to null, so the next sound tries to open the context again.
                m_context = nullptr;
                return;
            }
            const int played = ca_context_play(m_context, 0, CA_PROP_EVENT_ID, eventId.constData(),
                                               CA_PROP_CANBERRA_CACHE_CONTROL, "volatile", nullptr);
            if (played != CA_SUCCESS)
                qCDebug(lcSound) << "sound" << eventId << "not played:" << ca_strerror(played);
        });
    }

private:
    std::mutex m_lock;
    ca_context* m_context = nullptr;
    QThreadPool m_worker;
};

} // namespace

const QStringList& SystemSound::names()
{
    static const QStringList list = [] {
        QStringList out;
        for (const SoundName& s : kSounds)
            out.append(QString::fromLatin1(s.name));
        return out;
    }();
    return list;
}

QString SystemSound::eventId(const QString& name)
{
    for (const SoundName& s : kSounds)
        if (name == QLatin1String(s.name))
            return QString::fromLatin1(s.eventId);
    return {};
}

void SystemSound::play(const QString& name)
{
    const QString id = eventId(name);
    if (id.isEmpty())
        return;
    // Built at the first name that has a sound; unknown names return before this and start
    // nothing.
    static Player player;
    player.play(id.toLatin1());
}

} // namespace tmk
