/*
 * Keeps notes under keys and named locks that expire, shared between clients, and mirrors them to
 * one JSON file. A call first goes through prepare, which checks the arguments and changes
 * nothing; the run step it returns calls perform, which drops expired locks, works on m_state and
 * builds the answer. Calls that change something go on to save, which encodes the whole state and
 * posts the bytes to a writer thread, and the answer waits for that write attempt. The writer sees
 * only bytes, so m_state needs no mutex as long as calls stay on one thread. loadState has to come
 * before the first save, which decides once whether an existing file is set aside.
 */
#include "plugs/servers/MemoryPlug.h"

#include "platform/Json.h"
#include "platform/TimeTexts.h"
#include "state/SharedJSON.h"
#include "tools/ToolArgs.h"
#include "tools/ToolError.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPromise>
#include <QSaveFile>

#include <qcoro/qcorofuture.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcMemory, "tmk.memory")

namespace tmk {

namespace {

const QString fileName = QStringLiteral("memory.json");
// 525600 is 365 * 24 * 60. prepare compares the absolute value, so 525600 passes and 525601
// throws.
constexpr qint64 minutesLimit = 525600; // a year either way; beyond it the texts stop making sense

ToolSpec spec(QString name, QString title, QString summary, QJsonObject properties, QStringList required)
{
    return ToolSpec::make(QStringLiteral("memory"), std::move(name), std::move(title), std::move(summary), std::move(properties),
                          std::move(required), true);
}

} // namespace

// One thread writing memory.json. Several saves waiting are merged: the newest bytes are written
// once and every waiting run is answered by that write.
class MemoryWriter {
public:
    explicit MemoryWriter(QString folder) : m_folder(std::move(folder)), m_thread([this] { run(); }) {}
    // Flushes before it joins: a job still pending is written even while the writer is held,
    // because stopping overrides the hold in run.
    ~MemoryWriter()
    {
        {
            // The flag changes under the mutex so that the writer cannot test its condition, miss
            // the change and fall asleep after the notify; the join would then wait forever.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // asideName: when not empty, an existing file is renamed to it before the first write.
    QFuture<void> post(QByteArray bytes, QString asideName)
    {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        // Taken before the promise is moved into the pending job, after which the local pointer is
        // empty. The future finishes when the write attempt is over, whatever its outcome;
        // failures go to the log.
        QFuture<void> future = promise->future();
        {
            std::lock_guard lock(m_mutex);
            // Joins the job that still waits, or starts one. Replacing the older bytes loses
            // nothing because each post carries the whole state: if A and then B are saved while
            // the writer is busy, B's bytes already contain A.
            if (!m_pending)
                m_pending = Job{};
            m_pending->bytes = std::move(bytes);
            // An empty name leaves an earlier one in place, so a later save merged into the first
            // one does not cancel the setting aside.
            if (!asideName.isEmpty())
                m_pending->asideName = std::move(asideName);
            m_pending->promises.push_back(std::move(promise));
        }
        m_wake.notify_all();
        return future;
    }

    void setHeld(bool held)
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = held;
        }
        m_wake.notify_all();
    }

private:
    // What one write covers: the newest bytes and the promises of the posts merged into it.
    struct Job {
        QByteArray bytes;
        QString asideName;
        std::vector<std::shared_ptr<QPromise<void>>> promises;
    };

    // The writer thread's loop. It returns only when it is stopping and nothing is pending.
    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                // Holding delays a pending job but not a stop. The condition also covers spurious
                // wakes and a post that came before the wait began.
                m_wake.wait(lock, [this] { return m_stopping || (m_pending && !m_held); });
                // The wait ends without a pending job only when stopping, so this is the normal
                // exit.
                if (!m_pending)
                    return;
                // The job leaves m_pending under the lock and is written without it. A post made
                // during the write therefore does not wait for the disk and starts a new job,
                // written on the next turn.
                job = std::move(*m_pending);
                m_pending.reset();
            }
            write(job);
            for (auto& promise : job.promises)
                promise->finish();
        }
    }

    // Runs on the writer thread with m_mutex released, so it may use only the job, m_folder, which
    // does not change after construction, and m_blocked.
    void write(const Job& job)
    {
        const QString path = m_folder + QLatin1Char('/') + fileName;
        // The name is also given on a first run, when there is no file yet; the existence test
        // makes that case a plain write.
        if (!job.asideName.isEmpty() && QFile::exists(path)) {
            // A file we could not read keeps its notes for the user instead of being overwritten.
            if (!QFile::rename(path, m_folder + QLatin1Char('/') + job.asideName)) {
                qCWarning(lcMemory) << "could not set aside the unreadable memory file; the memory is not saved";
                m_blocked = true;
            }
        }
        // m_blocked is never reset, so once the rename has failed each later write stops here too
        // and the file on disk stays as it was.
        if (m_blocked)
            return;
        // QSaveFile writes to a temporary file and replaces the real one in commit, so an
        // interrupted or failed write leaves the previous memory.json intact.
        QSaveFile file(path);
        bool ok = file.open(QIODevice::WriteOnly);
        ok = ok && file.write(job.bytes) == job.bytes.size();
        // Set before commit, so the new contents never appear under the final name with wider
        // permissions. Each step runs only if the one before succeeded; without commit the
        // temporary file is discarded.
        ok = ok && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ok = ok && file.commit();
        if (!ok)
            qCWarning(lcMemory) << "could not write the memory file:" << file.errorString();
    }

    QString m_folder;
    // Guards m_pending, m_held and m_stopping, which both threads use.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_pending;
    bool m_held = false;
    bool m_stopping = false;
    bool m_blocked = false; // writer thread only
    // Declared last on purpose: members are initialised in this order, and the thread starts using
    // the others at once.
    std::thread m_thread;
};

// The folder is read from m_options after the move into it, so m_options has to be declared before
// m_writer.
MemoryPlug::MemoryPlug(Options options)
    : m_options(std::move(options)), m_writer(std::make_unique<MemoryWriter>(m_options.folder))
{
}

// Defined here, where MemoryWriter is a complete type, as its unique_ptr needs for deletion.
// Destroying the writer blocks until a pending write is done.
MemoryPlug::~MemoryPlug() = default;

QDateTime MemoryPlug::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

QList<ToolSpec> MemoryPlug::tools() const
{
    const QJsonObject key = ToolSpec::stringProperty(QStringLiteral("The key."));
    const QJsonObject lockName = ToolSpec::stringProperty(QStringLiteral("Lock name."));
    return {
        spec(QStringLiteral("memory_set"), QStringLiteral("Remember something"),
             QStringLiteral("Save a note under a key that every AI app using Tandemark can read later (decisions, hand-off notes, findings)."),
             {{QStringLiteral("key"), ToolSpec::stringProperty(QStringLiteral("e.g. deploy/last-release or project/website/notes."))},
              {QStringLiteral("value"), ToolSpec::stringProperty(QStringLiteral("The note."))}},
             {QStringLiteral("key"), QStringLiteral("value")}),
        spec(QStringLiteral("memory_get"), QStringLiteral("Recall a note"), QStringLiteral("Read a note saved with memory_set."),
             {{QStringLiteral("key"), key}}, {QStringLiteral("key")}),
        spec(QStringLiteral("memory_list"), QStringLiteral("List notes"),
             QStringLiteral("Keys of saved notes, optionally under a prefix, with who saved them and when."),
             {{QStringLiteral("prefix"), ToolSpec::stringProperty(QStringLiteral("Only keys starting with this."))}}, {}),
        spec(QStringLiteral("memory_delete"), QStringLiteral("Forget a note"), QStringLiteral("Delete a saved note."),
             {{QStringLiteral("key"), key}}, {QStringLiteral("key")}),
        spec(QStringLiteral("lock_acquire"), QStringLiteral("Take a lock"),
             QStringLiteral("Take a named lock so other AI apps don't do the same thing at once (e.g. \"deploy:prod\"). Fails if someone else holds it."),
             {{QStringLiteral("name"), lockName},
              {QStringLiteral("purpose"), ToolSpec::stringProperty(QStringLiteral("What you're doing."))},
              {QStringLiteral("minutes"), ToolSpec::integerProperty(QStringLiteral("Expires after. Default 30."), 1, 1440)}},
             {QStringLiteral("name")}),
        spec(QStringLiteral("lock_release"), QStringLiteral("Release a lock"), QStringLiteral("Release a lock you hold."),
             {{QStringLiteral("name"), lockName}}, {QStringLiteral("name")}),
        spec(QStringLiteral("lock_list"), QStringLiteral("List locks"), QStringLiteral("Locks currently held, by whom and until when."), {}, {}),
    };
}

// Turns a call into a title, a key and a run step. An unknown tool or a missing key throws here,
// before any state is touched; the exception reaches whoever awaits the task.
QCoro::Task<Prepared> MemoryPlug::prepare(QString tool, QJsonObject arguments, MCPClient client)
{
    static const QStringList keyed{QStringLiteral("memory_set"), QStringLiteral("memory_get"), QStringLiteral("memory_delete")};
    static const QStringList named{QStringLiteral("lock_acquire"), QStringLiteral("lock_release")};
    const bool known = keyed.contains(tool) || named.contains(tool) || tool == QLatin1String("memory_list")
        || tool == QLatin1String("lock_list");
    if (!known)
        throw ToolError::notFound(QStringLiteral("Unknown tool ") + tool + QStringLiteral("."));

    // Holds the note key, the lock name or the list prefix, depending on the tool. Only the first
    // two must not be empty; an empty prefix matches each note.
    QString key;
    if (keyed.contains(tool) || named.contains(tool)) {
        const QString argument = keyed.contains(tool) ? QStringLiteral("key") : QStringLiteral("name");
        key = ToolArgs::string(argument, arguments).value_or(QString());
        if (key.isEmpty())
            throw ToolError::missing(argument);
    } else if (tool == QLatin1String("memory_list")) {
        key = ToolArgs::string(QStringLiteral("prefix"), arguments).value_or(QString());
    }
    const QJsonValue given = arguments.value(QStringLiteral("value"));
    const QString value = given.isString() ? given.toString() : QString();
    std::optional<qint64> minutes;
    std::optional<QString> purpose;
    if (tool == QLatin1String("lock_acquire")) {
        minutes = ToolArgs::integer(QStringLiteral("minutes"), arguments);
        if (minutes && std::llabs(*minutes) > minutesLimit)
            throw ToolError::invalid(QStringLiteral("\"minutes\" is out of range; use 1 to 1440."));
        purpose = ToolArgs::string(QStringLiteral("purpose"), arguments);
    }

    static const QHash<QString, QString> titles{
        {QStringLiteral("memory_set"), QStringLiteral("Remember ")},  {QStringLiteral("memory_get"), QStringLiteral("Recall ")},
        {QStringLiteral("memory_delete"), QStringLiteral("Forget ")}, {QStringLiteral("lock_acquire"), QStringLiteral("Lock ")},
        {QStringLiteral("lock_release"), QStringLiteral("Release ")},
    };
    // Single-item tools join a verb and the key: lock_acquire with "deploy:prod" gives "Lock
    // deploy:prod". The list tools have fixed titles.
    Prepared prepared;
    if (tool == QLatin1String("memory_list"))
        prepared.title = QStringLiteral("List notes");
    else if (tool == QLatin1String("lock_list"))
        prepared.title = QStringLiteral("List locks");
    else
        prepared.title = titles.value(tool) + key;
    prepared.input = key;
    prepared.risk = Risk::Read;
    prepared.reason = QStringLiteral("Tandemark's shared memory");
    // Everything is captured by value because the run may come long after prepare has returned;
    // only the plug itself must still exist then.
    prepared.run = [this, tool, key, value, minutes, purpose, client](ToolContext) -> QCoro::Task<RunOutput> {
        QString text = co_await perform(tool, key, value, minutes, purpose, client);
        RunOutput output;
        output.result = MCPToolResult::ok(std::move(text));
        co_return output;
    };
    co_return prepared;
}

// Everything up to the co_await in the save step runs without suspending. Testing a lock and
// taking it are therefore one step that no other call on this thread can come between.
QCoro::Task<QString> MemoryPlug::perform(QString tool, QString key, QString value, std::optional<qint64> minutes,
                                         std::optional<QString> purpose, MCPClient client)
{
    // One reading of the clock serves the whole call: expiry, the note's time, a new lock's end
    // and the relative times.
    const QDateTime at = now();
    // Runs for each tool, reads included, so the branches below meet only current locks. A lock
    // that ends exactly now is dropped: taken at 10:00 for 30 minutes, it is gone at 10:30:00.
    // Dropping alone does not set changed; the file catches up at the next save.
    for (auto it = m_state.locks.begin(); it != m_state.locks.end();) {
        if (it->expires > at)
            ++it;
        else
            it = m_state.locks.erase(it);
    }
    const QTimeZone& zone = m_options.calendar.zone;
    const QLocale& locale = m_options.calendar.locale;
    QString text;
    bool changed = false;

    if (tool == QLatin1String("memory_set")) {
        // Replaces an existing note whoever saved it; notes have no owner check, unlike locks.
        m_state.notes.insert(key, Note{value, client.displayName(), at});
        changed = true;
        text = QStringLiteral("Saved ") + key + QStringLiteral(".");
    } else if (tool == QLatin1String("memory_get")) {
        const auto it = m_state.notes.constFind(key);
        if (it == m_state.notes.cend())
            text = QStringLiteral("No note named ") + key + QStringLiteral(".");
        else
            text = it->value + QStringLiteral("\n\n(saved by ") + it->by + QStringLiteral(", ")
                + relativeTimeText(it->updatedAt, at, zone, locale) + QStringLiteral(")");
    } else if (tool == QLatin1String("memory_list")) {
        QStringList lines;
        for (auto it = m_state.notes.cbegin(); it != m_state.notes.cend(); ++it) {
            if (it.key().startsWith(key))
                lines << it.key() + QStringLiteral(" \u2014 ") + it->by + QStringLiteral(", ")
                        + relativeTimeText(it->updatedAt, at, zone, locale);
        }
        text = lines.isEmpty() ? QStringLiteral("No notes.") : lines.join(QLatin1Char('\n'));
    } else if (tool == QLatin1String("memory_delete")) {
        // Deleting an absent key is answered in the same way and also leads to a save.
        m_state.notes.remove(key);
        changed = true;
        text = QStringLiteral("Deleted ") + key + QStringLiteral(".");
    } else if (tool == QLatin1String("lock_acquire")) {
        const auto it = m_state.locks.constFind(key);
        // Ownership goes by client.key(); the display name serves only as text. The holder itself
        // falls through to the other branch and renews its lock.
        if (it != m_state.locks.cend() && it->owner != client.key()) {
            text = QStringLiteral("Busy: ") + key + QStringLiteral(" is held for \"") + it->purpose + QStringLiteral("\" until ")
                + shortTimeText(it->expires, zone, locale) + QStringLiteral(". Wait or ask the user.");
        } else {
            const qint64 count = minutes.value_or(30);
            // The time counts from now and is not added to what was left: a 30 minute lock renewed
            // after 20 minutes ends 50 minutes after it was first taken. The purpose is replaced
            // too, by the display name if none is given.
            m_state.locks.insert(key, Lock{client.key(), purpose.value_or(client.displayName()), at.addSecs(count * 60)});
            changed = true;
            text = QStringLiteral("You hold ") + key + QStringLiteral(" for ") + QString::number(count)
                + (count == 1 ? QStringLiteral(" minute") : QStringLiteral(" minutes"))
                + QStringLiteral(". Release it with lock_release when done.");
        }
    } else if (tool == QLatin1String("lock_release")) {
        const auto it = m_state.locks.constFind(key);
        // An expired lock was dropped above, so even its former holder gets this answer.
        if (it == m_state.locks.cend()) {
            text = key + QStringLiteral(" was not held.");
        } else if (it->owner != client.key()) {
            text = key + QStringLiteral(" is held by another app; only it (or the user) can release it.");
        } else {
            m_state.locks.remove(key);
            changed = true;
            text = QStringLiteral("Released ") + key + QStringLiteral(".");
        }
    } else {
        // Only lock_list is left here, since prepare has rejected unknown tools.
        QStringList lines;
        for (auto it = m_state.locks.cbegin(); it != m_state.locks.cend(); ++it)
            lines << it.key() + QStringLiteral(": ") + it->purpose + QStringLiteral(", until ")
                    + shortTimeText(it->expires, zone, locale);
        text = lines.isEmpty() ? QStringLiteral("No locks held.") : lines.join(QLatin1Char('\n'));
    }

    if (changed) {
        // The change is in memory at once; the answer waits for the disk, the main thread does not.
        QFuture<void> written = save();
        // Other calls may change m_state during this wait, so the answer is built beforehand and
        // no iterator into the state is used afterwards.
        co_await written;
    }
    co_return text;
}

// Encodes the state on the calling thread and hands only the bytes to the writer.
QFuture<void> MemoryPlug::save()
{
    QString aside;
    // Decided once, at the first save. m_loaded is false both when the file was unreadable and
    // when there was none; the writer tells these apart by looking for the file.
    if (!m_asideChecked) {
        m_asideChecked = true;
        // The quoted Z is literal text, hence the conversion to UTC first. The time has no colons,
        // which some file systems forbid in names.
        if (!m_loaded)
            aside = fileName + QStringLiteral(".unreadable-") + now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    }
    std::optional<QByteArray> bytes = encode(m_state);
    if (!bytes) {
        qCWarning(lcMemory) << "could not encode the memory";
        return QtFuture::makeReadyFuture();
    }
    // m_lastWrite always names the newest post, which shutdown relies on.
    m_lastWrite = m_writer->post(std::move(*bytes), std::move(aside));
    return m_lastWrite;
}

// Waiting for the newest write is enough: the writer takes jobs in order and finishes the promises
// of a merged job in the order they were posted.
QCoro::Task<> MemoryPlug::shutdown()
{
    QFuture<void> last = m_lastWrite;
    if (last.isValid())
        co_await last;
}

// While held, posts gather in one pending job, and calls that change something stay unanswered
// until release.
void MemoryPlug::holdWriterForTesting(bool held)
{
    m_writer->setHeld(held);
}

// Takes over the stored state whole or not at all. On failure m_state stays as it was and m_loaded
// stays unset, which makes the first save set the file aside.
void MemoryPlug::loadState(const QByteArray& bytes)
{
    std::optional<State> state = decode(bytes);
    if (!state)
        return;
    m_state = std::move(*state);
    m_loaded = true;
}

// Writes the fields that decode demands; a field added or renamed here has to change there as
// well.
std::optional<QByteArray> MemoryPlug::encode(const State& state)
{
    QJsonObject notes;
    for (auto it = state.notes.cbegin(); it != state.notes.cend(); ++it)
        notes.insert(it.key(), QJsonObject{{QStringLiteral("by"), it->by},
                                           {QStringLiteral("updatedAt"), json::formatDate(it->updatedAt)},
                                           {QStringLiteral("value"), it->value}});
    QJsonObject locks;
    for (auto it = state.locks.cbegin(); it != state.locks.cend(); ++it)
        locks.insert(it.key(), QJsonObject{{QStringLiteral("expires"), json::formatDate(it->expires)},
                                           {QStringLiteral("owner"), it->owner},
                                           {QStringLiteral("purpose"), it->purpose}});
    return sharedJSON::encode(QJsonObject{{QStringLiteral("locks"), locks}, {QStringLiteral("notes"), notes}});
}

// Strict on purpose of keeping data: one bad record rejects the whole file. Skipping it instead
// would count as loaded, and the next save would overwrite the file without that record.
std::optional<MemoryPlug::State> MemoryPlug::decode(const QByteArray& bytes)
{
    auto parsed = sharedJSON::decode(bytes);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const QJsonObject root = parsed->toObject();
    const QJsonValue notes = root.value(QStringLiteral("notes"));
    const QJsonValue locks = root.value(QStringLiteral("locks"));
    // Both maps must be present, though either may be empty.
    if (!notes.isObject() || !locks.isObject())
        return std::nullopt;
    // Tells a missing or non-string field, which gives none, from an empty string, which is
    // accepted.
    auto text = [](const QJsonObject& record, const char* name) -> std::optional<QString> {
        const QJsonValue value = record.value(QLatin1String(name));
        if (!value.isString())
            return std::nullopt;
        return value.toString();
    };
    // None for a missing field as well as for text that does not parse as a date.
    auto date = [&text](const QJsonObject& record, const char* name) -> std::optional<QDateTime> {
        const std::optional<QString> value = text(record, name);
        return value ? json::parseDate(*value) : std::nullopt;
    };
    State state;
    const QJsonObject noteMap = notes.toObject();
    for (auto it = noteMap.begin(); it != noteMap.end(); ++it) {
        if (!it->isObject())
            return std::nullopt;
        const QJsonObject record = it->toObject();
        const auto value = text(record, "value");
        const auto by = text(record, "by");
        const auto updatedAt = date(record, "updatedAt");
        if (!value || !by || !updatedAt)
            return std::nullopt;
        state.notes.insert(it.key(), Note{*value, *by, *updatedAt});
    }
    const QJsonObject lockMap = locks.toObject();
    for (auto it = lockMap.begin(); it != lockMap.end(); ++it) {
        if (!it->isObject())
            return std::nullopt;
        const QJsonObject record = it->toObject();
        const auto owner = text(record, "owner");
        const auto purpose = text(record, "purpose");
        const auto expires = date(record, "expires");
        if (!owner || !purpose || !expires)
            return std::nullopt;
        // Locks that expired while the program was not running are loaded too; the next perform
        // drops them.
        state.locks.insert(it.key(), Lock{*owner, *purpose, *expires});
    }
    return state;
}

} // namespace tmk
