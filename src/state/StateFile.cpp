#include "state/StateFile.h"

#include "platform/Json.h"
#include "platform/PlatformPaths.h"
#include "state/SharedJSON.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <limits>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcState, "tmk.state")

// The file is read straight into the parser's buffer, which saves a copy of a large file; one
// that does not read at its size (it changed meanwhile, or is no plain file) is read as it comes.
Result<QJsonValue> readJson(QFile& file)
{
    const qint64 size = file.size();
    if (size > 0 && size < std::numeric_limits<qsizetype>::max() - 2) {
        QByteArray framed = json::framedBuffer(size);
        if (file.read(framed.data() + 1, size) == size && file.atEnd())
            return sharedJSON::decodeFramed(std::move(framed));
        if (!file.seek(0))
            return sharedJSON::decode(QByteArray());
    }
    return sharedJSON::decode(file.readAll());
}

} // namespace

StateFile::StateFile(QString folder, std::function<QDateTime()> clock) : m_folder(std::move(folder)), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
}

QString StateFile::path() const
{
    return m_folder + QLatin1Char('/') + fileName;
}

StateFile::Loaded StateFile::load()
{
    QFile file(path());
    if (!file.exists())
        return {};
    QString reason;
    std::optional<SavedState::Read> read;
    if (!file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("it could not be opened");
    } else {
        Result<QJsonValue> parsed = readJson(file);
        file.close();
        if (!parsed)
            reason = QStringLiteral("it is not valid JSON");
        else if (!parsed->isObject())
            reason = QStringLiteral("it does not hold a JSON object");
        else
            read = SavedState::fromJson(parsed->toObject());
    }
    if (read && read->skipped.isEmpty())
        return {std::move(read->state), {}};

    Loaded loaded;
    if (!read) {
        setAside();
        loaded.problem = notice();
        qCWarning(lcState).noquote() << loaded.problem << "Reason:" << reason;
        return loaded;
    }

    // What is damaged costs only itself: the rest loads, the file as it was goes aside, and what
    // was read takes its place at once, so the next start finds it too.
    m_partly = true;
    for (const QString& line : read->skipped)
        qCWarning(lcState).noquote() << "Left out of" << fileName << "-" << line;
    if (setAside())
        save(read->state);
    loaded.state = std::move(read->state);
    loaded.problem = notice();
    qCWarning(lcState).noquote() << loaded.problem;
    return loaded;
}

QString StateFile::notice() const
{
    if (m_heldBack && m_partly)
        return QStringLiteral("Some of your saved settings could not be read and were left out, and the file could "
                              "not be set aside, so changes are not saved until %1 is moved away.")
            .arg(path());
    if (m_heldBack)
        return QStringLiteral("Your saved settings could not be read, and the file could not be set aside, so changes "
                              "are not saved until %1 is moved away.")
            .arg(path());
    if (!m_keptPath.isEmpty() && m_partly)
        return QStringLiteral("Some of your saved settings could not be read, so Tandemark started without those. The "
                              "file as it was is kept as %1.")
            .arg(m_keptPath);
    if (!m_keptPath.isEmpty())
        return QStringLiteral("Your saved settings could not be read, so Tandemark started without them. The file was "
                              "kept as %1.")
            .arg(m_keptPath);
    return {};
}

bool StateFile::setAside()
{
    const QString kept = path() + QStringLiteral(".unreadable-")
        + m_clock().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // rename(2) keeps the file byte for byte; whatever already sits at the new name is never
    // replaced.
    if (QFileInfo::exists(kept) || std::rename(QFile::encodeName(path()).constData(), QFile::encodeName(kept).constData()) != 0) {
        m_heldBack = true;
        qCWarning(lcState).noquote() << "Could not set the unreadable state file aside as" << kept;
        return false;
    }
    m_heldBack = false;
    m_keptPath = kept;
    return true;
}

bool StateFile::save(const SavedState& state)
{
    // Try again to set the unreadable file aside; until that works, never write over it.
    if (m_heldBack && QFileInfo::exists(path()) && !setAside())
        return false;
    m_heldBack = false;

    const std::optional<QByteArray> bytes = m_encoder.encode(state);
    if (!bytes) {
        qCWarning(lcState) << "Could not encode the state";
        return false;
    }
    PlatformPaths::makeFolder(m_folder);
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcState).noquote() << "Could not write" << path() << "-" << file.errorString();
        return false;
    }
    // The mode is set before a byte is written, so the file never has another one.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(*bytes);
    if (!file.commit()) {
        qCWarning(lcState).noquote() << "Could not write" << path() << "-" << file.errorString();
        return false;
    }
    return true;
}

} // namespace tmk
