/*
 * Keeps one line of text in a file that record replaces, clear deletes and read returns. Without a
 * runtime folder or on a file error, they quietly do nothing or return none.
 */
#include "platform/StartFailure.h"

#include "platform/PlatformPaths.h"

#include <QFile>
#include <QSaveFile>

namespace tmk {

namespace {

std::optional<QString> path()
{
    const Result<QString> folder = PlatformPaths::runtimeFolder();
    if (!folder)
        return std::nullopt;
    return *folder + QStringLiteral("/start-failure");
}

} // namespace

void StartFailure::record(const QString& line)
{
    const std::optional<QString> file = path();
    if (!file)
        return;
    // Folds inner line breaks into spaces, because read returns just the first line.
    QString one = line.simplified();
    QSaveFile out(*file);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(one.toUtf8() + '\n');
    // The new text replaces the old file here; until then a reader sees the previous line.
    out.commit();
}

void StartFailure::clear()
{
    if (const std::optional<QString> file = path())
        QFile::remove(*file);
}

std::optional<QString> StartFailure::read()
{
    const std::optional<QString> file = path();
    if (!file)
        return std::nullopt;
    QFile in(*file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString line = QString::fromUtf8(in.read(4096)).section(u'\n', 0, 0).trimmed();
    if (line.isEmpty())
        return std::nullopt;
    return line;
}

} // namespace tmk
