/*
 * Runs a program as leader of its own session and process group, so that its descendants can be
 * signalled and awaited with it. start launches it and records group, start time and boot; stop
 * closes its input, sends SIGTERM and later SIGKILL, and polls /proc until no member is left. When
 * the leader exits by itself, the same stop path ends the rest. Signals go out only after the
 * record is matched against /proc, since process numbers are reused, and a saved record lets a
 * later run end a leftover group.
 */
#include "plugs/content/ChildProcessGroup.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>

#include <qcoro/qcoroprocess.h>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcGroup, "tmk.proxy")

// Only async-signal-safe calls: this runs in the forked child before exec.
void becomeGroupLeader()
{
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// The start time, in clock ticks since boot, tells a process from a later one that was given the
// same number.
struct ProcStat {
    char state = '?';
    qint64 groupID = 0;
    qint64 startTime = 0;
};

// /proc/<pid>/stat after the command's closing parenthesis, which may itself hold blanks.
std::optional<ProcStat> procStat(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Skips the parenthesis and the blank after it: "42 (a b) S 1 42 ..." gives "S", "1", "42", so
    // the group is fields[2].
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // fields[0] is field 3 (state), fields[2] field 5 (pgrp), fields[19] field 22 (starttime).
    if (fields.size() < 20)
        return std::nullopt;
    ProcStat stat;
    stat.state = fields.at(0).isEmpty() ? '?' : fields.at(0).at(0);
    stat.groupID = fields.at(2).toLongLong();
    stat.startTime = fields.at(19).toLongLong();
    return stat;
}

bool provablyOurs(const ChildProcessGroup::Record& record)
{
    // kill reads -1 as every process it may signal and 0 as the caller's own group, so such a
    // record must not get through.
    if (record.groupID <= 1)
        return false;
    // The leader's pid is also the group's number. If that pid exists, its start time decides; if
    // it is gone, the group counts as long as live members remain.
    if (const std::optional<ProcStat> leader = procStat(record.groupID))
        return leader->startTime == record.startTime;
    return !ChildProcessGroup::members(record.groupID).isEmpty();
}

} // namespace

QJsonObject ChildProcessGroup::Record::toJson() const
{
    return {{QStringLiteral("groupID"), groupID}, {QStringLiteral("startTime"), startTime}, {QStringLiteral("bootID"), bootID}};
}

std::optional<ChildProcessGroup::Record> ChildProcessGroup::Record::fromJson(const QJsonObject& object)
{
    const QJsonValue group = object.value(QStringLiteral("groupID"));
    const QJsonValue start = object.value(QStringLiteral("startTime"));
    const QJsonValue boot = object.value(QStringLiteral("bootID"));
    // A missing or mistyped field rejects the whole record; a defaulted one could match the wrong
    // group.
    if (!group.isDouble() || !start.isDouble() || !boot.isString())
        return std::nullopt;
    return Record{group.toInteger(), start.toInteger(), boot.toString()};
}

ChildProcessGroup::ChildProcessGroup(QObject* parent)
    : QObject(parent)
{
    // Qt reports the end of the direct child only, so the other members have to be looked up
    // repeatedly.
    m_poll.setInterval(25);
    connect(&m_poll, &QTimer::timeout, this, &ChildProcessGroup::checkEnded);
}

ChildProcessGroup::~ChildProcessGroup()
{
    // Never left running: a group outlives neither its owner nor the app.
    if (!m_ended && m_record && ours())
        signalGroup(SIGKILL);
    if (m_process) {
        // Disconnected first, so that a late finish can't call into this object while it is being
        // destroyed.
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            // The destructor of a running QProcess blocks; let it finish on its own.
            QProcess* process = m_process;
            process->setParent(nullptr);
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
        } else {
            delete m_process;
        }
    }
}

QString ChildProcessGroup::bootID()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll().trimmed());
}

QList<qint64> ChildProcessGroup::members(qint64 groupID)
{
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const std::optional<ProcStat> stat = procStat(pid);
        // A zombie has already ended and only waits for its parent to collect it; counting it
        // would hold back ended().
        if (stat && stat->groupID == groupID && stat->state != 'Z')
            found.append(pid);
    }
    return found;
}

void ChildProcessGroup::killLeftover(const Record& record)
{
    // Process numbers and start times begin anew at each boot, so a record from another boot
    // proves nothing. An empty boot ID is refused because two failed reads would compare equal.
    if (record.bootID.isEmpty() || record.bootID != bootID() || !provablyOurs(record))
        return;
    qCInfo(lcGroup) << "ending a child group left by an earlier run:" << record.groupID;
    ::kill(static_cast<pid_t>(-record.groupID), SIGKILL);
}

// Gives nothing on success, otherwise the reason. The members change only once the program runs,
// so a failed start leaves any earlier record as it was.
QCoro::Task<std::optional<QString>> ChildProcessGroup::start(QString program, QStringList arguments,
                                                          QProcessEnvironment environment)
{
    // This object or the process may be deleted during the wait below; both pointers then read
    // null and are checked before further use.
    QPointer<ChildProcessGroup> self(this);
    QPointer<QProcess> process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment);
    process->setChildProcessModifier(becomeGroupLeader);
    process->start();
    // A start can fail inside start() itself; otherwise its outcome is still to come.
    if (process->state() == QProcess::Starting)
        co_await qCoro(process.data()).waitForStarted(-1);
    if (!self || !process)
        co_return QStringLiteral("Tandemark stopped the start.");
    if (process->state() != QProcess::Running) {
        const QString why = process->errorString();
        process->deleteLater();
        co_return why;
    }

    m_process = process;
    m_stopping = false;
    m_ended = false;
    const qint64 pid = process->processId();
    const std::optional<ProcStat> stat = procStat(pid);
    // setsid in the child made its pid the group's number, so the pid serves as both.
    m_record = Record{pid, stat ? stat->startTime : 0, bootID()};
    QProcess* raw = process.data();
    connect(raw, &QProcess::readyReadStandardOutput, this, [this, raw] { Q_EMIT standardOutput(raw->readAllStandardOutput()); });
    connect(raw, &QProcess::readyReadStandardError, this, [this, raw] { Q_EMIT standardError(raw->readAllStandardError()); });
    connect(raw, &QProcess::finished, this, &ChildProcessGroup::leaderDone);
    co_return std::nullopt;
}

bool ChildProcessGroup::leaderRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

bool ChildProcessGroup::ours() const
{
    return m_record && provablyOurs(*m_record);
}

void ChildProcessGroup::signalGroup(int signal)
{
    if (m_record && ours())
        ::kill(static_cast<pid_t>(-m_record->groupID), signal);
}

void ChildProcessGroup::stop()
{
    // Repeated calls do nothing: leaderDone calls this even when a stop is already under way.
    if (m_ended || m_stopping)
        return;
    m_stopping = true;
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->closeWriteChannel(); // the stdio shutdown order: input first
    signalGroup(SIGTERM);
    // Tied to this object, so the timer dies with it. The members are looked up again because the
    // group may have gone in the meantime.
    QTimer::singleShot(killDelayMs, this, [this] {
        if (!m_ended && m_record && !members(m_record->groupID).isEmpty())
            signalGroup(SIGKILL);
    });
    m_poll.start();
}

void ChildProcessGroup::leaderDone()
{
    QProcess* process = m_process;
    if (process) {
        // What the leader wrote last still counts.
        const QByteArray out = process->readAllStandardOutput();
        if (!out.isEmpty())
            Q_EMIT standardOutput(out);
        const QByteArray err = process->readAllStandardError();
        if (!err.isEmpty())
            Q_EMIT standardError(err);
        // Cleared before the calls below, so checkEnded no longer waits for the leader. Deletion
        // is deferred because this slot runs inside the process's own signal.
        m_process = nullptr;
        process->deleteLater();
    }
    Q_EMIT leaderFinished();
    stop(); // the rest of the group follows its leader
    // A leader without other members ends the group at once, without waiting for the next poll.
    checkEnded();
}

void ChildProcessGroup::checkEnded()
{
    if (m_ended)
        return;
    // Both must be over, the leader as Qt sees it and the group in /proc; its last output is
    // therefore delivered before ended().
    if (m_process && m_process->state() != QProcess::NotRunning)
        return;
    if (m_record && !members(m_record->groupID).isEmpty())
        return;
    // Set before the signal, so later polls and calls return early and ended() comes once per
    // start.
    m_ended = true;
    m_poll.stop();
    Q_EMIT ended();
}

} // namespace tmk
