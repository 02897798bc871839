/*
 * Keeps activity events in one file per day, one encoded event to a line, with the sessions in a
 * single file beside them. Events are appended as lines, and load and query read them back through
 * readDayFile and readLines. Files are named by day as yyyy-MM-dd, so comparing names as text
 * compares dates, and the cutoffs, the ranges and the newest-first order all rest on that. No
 * state is held between calls: each one works on the folder or path it is given.
 */
#include "activity/ActivityDayFiles.h"

#include "activity/ActivityJson.h"
#include "platform/PlatformPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcActivity, "tmk.activity")

const QString kSessionsFile = QStringLiteral("sessions.json");
const QString kExtension = QStringLiteral("jsonl");

bool isValidUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    (void)decoder.decode(bytes);
    return !decoder.hasError();
}

// write may take only part of the bytes, so the loop moves on by what was taken: 10 bytes with 4
// written leaves 6 for the next round. On false, some bytes may already be in the file.
bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

// The zone decides the day: 23:30 UTC on 1 March is 2 March in a zone two hours ahead. The C
// locale keeps the digits plain, which the text comparisons of names need.
QString ActivityDayFiles::dayName(const QDateTime& when, const QTimeZone& zone)
{
    return QLocale::c().toString(when.toTimeZone(zone).date(), QStringLiteral("yyyy-MM-dd"));
}

QStringList ActivityDayFiles::dayFiles(const QString& folder)
{
    QStringList names;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix() == kExtension)
            names.append(entry.fileName());
    }
    // Newest day first. load depends on this order, so that its limits leave out the oldest files.
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

ActivityDayFiles::Read ActivityDayFiles::readLines(QByteArrayView bytes)
{
    Read read;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        // A last line without a line break is read too. For "a\nb" start goes 0, 2, 4, and 4 is
        // past the size of 3, which ends the loop.
        if (end < 0)
            end = bytes.size();
        const QByteArrayView line = bytes.sliced(start, end - start);
        start = end + 1;
        // Blank lines are passed over without counting as skipped.
        if (line.isEmpty())
            continue;
        if (!isValidUtf8(line)) {
            ++read.skipped;
            continue;
        }
        auto event = ActivityEvent::decode(line);
        if (!event) {
            ++read.skipped;
            continue;
        }
        read.events.append(std::move(*event));
    }
    return read;
}

// A file that cannot be opened reads like an empty one, with no events and nothing skipped.
ActivityDayFiles::Read ActivityDayFiles::readDayFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readLines(file.readAll());
}

// Does not make the folder, so it must exist already. False can also mean that part of the lines
// was written.
bool ActivityDayFiles::appendLines(const QString& path, const QByteArray& lines)
{
    const QByteArray native = QFile::encodeName(path);
    // O_APPEND puts each write at the current end of the file. The mode 0600 applies only when
    // this call creates it.
    const int fd = ::open(native.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcActivity) << "cannot open day file" << path << "errno" << errno;
        return false;
    }
    bool ok = true;
    // Read-write: the torn-line check reads the last byte.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') {
            // A crash tore the last line: end it so the next event is a line of its own.
            QByteArray withBreak;
            // The break and the lines go into one buffer, so they are handed to write together.
            withBreak.reserve(lines.size() + 1);
            withBreak.append('\n');
            withBreak.append(lines);
            ok = writeAll(fd, withBreak.constData(), withBreak.size());
            ::close(fd);
            return ok;
        }
    }
    ok = writeAll(fd, lines.constData(), lines.size());
    ::close(fd);
    return ok;
}

ActivityDayFiles::Loaded ActivityDayFiles::load(const QString& folder, const QString& cutoffDay)
{
    Loaded loaded;
    const QDir dir(folder);
    int read = 0;
    for (const QString& name : dayFiles(folder)) {
        // The cutoff day itself is kept: with cutoff 2024-03-01, 2024-02-29 is deleted and
        // 2024-03-01 is read.
        if (QFileInfo(name).completeBaseName() < cutoffDay) {
            QFile::remove(dir.filePath(name));
            continue;
        }
        // The event limit is tested between files, so the last file read can go past it; the
        // resize below trims the rest.
        if (read >= maxLoadedFiles || loaded.events.size() > maxLoadedEvents)
            continue; // keep walking: older files may still need deleting
        ++read;
        loaded.events.append(readDayFile(dir.filePath(name)).events);
    }
    // Must come before the resize, so that the cut drops the oldest events. Events with equal
    // times keep the order they were read in.
    std::stable_sort(loaded.events.begin(), loaded.events.end(),
                     [](const ActivityEvent& a, const ActivityEvent& b) { return a.startedAt > b.startedAt; });
    if (loaded.events.size() > maxLoadedEvents)
        loaded.events.resize(maxLoadedEvents);
    for (ActivityEvent& event : loaded.events) {
        // An event still in progress in a file belongs to an earlier run. Only the loaded copy
        // changes here; the day file keeps its line.
        if (isEventInProgress(event)) {
            event.status = ActivityEvent::Status::Failed;
            event.detail = QStringLiteral("Tandemark quit before this finished.");
        }
    }
    if (auto sessions = readSessions(folder))
        loaded.sessions = std::move(*sessions);
    return loaded;
}

// Day names choose the files and from and to choose the events, with both ends included. known is
// a copy that drops repeated ids and also counts towards the limit, so ids passed in leave less
// room for new events. The result follows the folder's unsorted order, not time.
QList<ActivityEvent> ActivityDayFiles::query(const QString& folder, const QString& firstDay, const QString& lastDay,
                                             const QDateTime& from, const QDateTime& to, QSet<QUuid> known)
{
    QList<ActivityEvent> found;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (known.size() > maxQueryEvents)
            break;
        if (entry.suffix() != kExtension)
            continue;
        const QString day = entry.completeBaseName();
        if (day < firstDay || day > lastDay)
            continue;
        // The list belongs to a temporary that lives as long as the loop, so its events can be
        // moved out.
        for (ActivityEvent& event : readDayFile(entry.filePath()).events) {
            if (event.startedAt < from || event.startedAt > to || known.contains(event.id))
                continue;
            // The id has to be stored before the event is moved from.
            known.insert(event.id);
            found.append(std::move(event));
            // Leaves only the inner loop; the same test at the top of the outer loop then stops
            // the reading of further files.
            if (known.size() > maxQueryEvents)
                break;
        }
    }
    return found;
}

// Uses the same test as load, so the cutoff day stays. A file that cannot be removed is left
// without a report.
void ActivityDayFiles::deleteDayFilesBefore(const QString& folder, const QString& cutoffDay)
{
    const QDir dir(folder);
    for (const QString& name : dayFiles(folder)) {
        if (QFileInfo(name).completeBaseName() < cutoffDay)
            QFile::remove(dir.filePath(name));
    }
}

void ActivityDayFiles::saveSessions(const QString& folder, const QByteArray& bytes)
{
    ensureFolder(folder);
    // QSaveFile writes to a temporary file and replaces the old one at commit, so a failed write
    // leaves the earlier sessions in place.
    QSaveFile file(QDir(folder).filePath(kSessionsFile));
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Set before the write, so the content is not readable by others even for a moment.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    file.commit();
}

// A missing file and one that does not decode both give nullopt, and load then leaves its session
// list as it was.
std::optional<QList<ActivitySession>> ActivityDayFiles::readSessions(const QString& folder)
{
    QFile file(QDir(folder).filePath(kSessionsFile));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto sessions = ActivitySession::decodeList(file.readAll());
    if (!sessions)
        return std::nullopt;
    return std::move(*sessions);
}

// Counts every file directly in the folder, the sessions file included, but does not go into
// subfolders.
qint64 ActivityDayFiles::diskUsage(const QString& folder)
{
    qint64 total = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        total += std::max<qint64>(entry.size(), 0);
    return total;
}

void ActivityDayFiles::ensureFolder(const QString& folder)
{
    // Made 0700 whatever the umask, like the data folder; a failure shows in the write after it.
    PlatformPaths::makeFolder(folder);
}

} // namespace tmk
