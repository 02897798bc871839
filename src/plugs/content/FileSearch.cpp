/*
 * Walks the given folders breadth first and collects entries of the wanted kind whose name, or for
 * files name and text together, contains all words of the query. run filters each entry from the
 * cheapest test to the dearest: type, secret and own paths, kind, name, and only then the content.
 * Query words, names and texts all pass through fold, so they can be compared as plain substrings.
 * The limit on hits is shared by all folders, while the time allowed starts anew for each.
 */
#include "plugs/content/FileSearch.h"

#include "platform/DisplayText.h"
#include "platform/TimeTexts.h"
#include "platform/Words.h"
#include "plugs/content/LocalPathGuard.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <memory>

namespace tmk {

namespace {

// Built once, on first use. Extensions stand in lower case without the dot, as isKind looks them
// up that way. A kind may share extensions with another: pdf is also a document.
const QHash<QString, QSet<QString>>& kindExtensions()
{
    static const QHash<QString, QSet<QString>> table{
        {QStringLiteral("pdf"), {QStringLiteral("pdf")}},
        {QStringLiteral("image"), {"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "svg", "ico", "avif"}},
        {QStringLiteral("document"), {"pdf", "txt", "md", "rtf", "doc", "docx", "odt", "html", "htm", "tex", "pages", "epub", "wordml"}},
        {QStringLiteral("spreadsheet"), {"xls", "xlsx", "ods", "csv", "tsv", "numbers"}},
        {QStringLiteral("presentation"), {"ppt", "pptx", "odp", "key"}},
        {QStringLiteral("code"), {"c", "cc", "cpp", "cxx", "h", "hpp", "py", "js", "mjs", "ts", "tsx", "jsx", "rs", "go", "java", "kt",
                                  "swift", "rb", "php", "sh", "bash", "zsh", "pl", "lua", "cs", "m", "mm", "scala", "sql", "r",
                                  "json", "yaml", "yml", "toml", "xml", "css", "scss", "cmake", "mk"}},
    };
    return table;
}

// A null byte within the first 8000 bytes marks a file as binary, and its content is then not
// searched. Empty content counts as text.
bool isText(const QByteArray& bytes) { return !bytes.left(8000).contains('\0'); }

QString lineFor(const QString& path, const struct stat& st)
{
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(st.st_mtime);
    return abbreviateHome(path) + QStringLiteral("  ") + byteCountText(st.st_size) + QStringLiteral("  ") + relativeTimeText(modified);
}

} // namespace

// "März" is handled as the runs "M", "ä" and "rz"; the middle one becomes "a" plus a combining
// mark, which is dropped, giving "marz". Both halves of a surrogate pair are above 0x80, so a run
// never splits one.
QString FileSearch::fold(const QString& text)
{
    // ASCII has no decompositions and no marks, and stops the reordering of marks: only the runs
    // of other characters need normalizing, which keeps mostly-English texts cheap.
    QString result;
    result.reserve(text.size());
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        qsizetype end = i;
        if (text.at(i).unicode() < 0x80) {
            while (end < size && text.at(end).unicode() < 0x80) {
                const char16_t c = text.at(end).unicode();
                result.append(QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c));
                ++end;
            }
        } else {
            while (end < size && text.at(end).unicode() >= 0x80)
                ++end;
            // Lower-casing follows the decomposition because that can itself produce capitals: "№"
            // becomes "No" and then "no".
            const QString decomposed = text.mid(i, end - i).normalized(QString::NormalizationForm_KD).toLower();
            for (QChar c : decomposed) {
                const QChar::Category category = c.category();
                if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing && category != QChar::Mark_SpacingCombining)
                    result.append(c);
            }
        }
        i = end;
    }
    return result;
}

// An empty kind is not in the table either, so it matches files and folders alike. A known kind
// other than "folder" never matches a folder, even one named a.pdf.
bool FileSearch::isKind(const QString& kind, const QString& name, bool folder)
{
    if (kind == QLatin1String("folder"))
        return folder;
    const auto found = kindExtensions().constFind(kind);
    if (found == kindExtensions().cend())
        return true;
    if (folder)
        return false;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The last dot decides, and it must not be the first character: "a.b.PDF" has the extension
    // pdf, ".pdf" has none.
    return dot > 0 && found->contains(name.mid(dot + 1).toLower());
}

// A query that yields no words leaves nothing to be missing, so every entry of the kind that
// passes the filters is a hit. hits and lines grow together, one entry each per match.
MCPToolResult FileSearch::run(const QStringList& folders, const QString& kind, const QString& query, qint64 limit,
                              const Options& options)
{
    const qint64 wanted = std::max<qint64>(limit, 1);
    QStringList words;
    for (const QString& word : splitIntoWords(query))
        words.append(fold(word));
    QStringList hits;
    QStringList lines;

    for (const QString& root : folders) {
        if (hits.size() >= wanted)
            break;
        QElapsedTimer clock;
        clock.start();
        const bool rootSecret = LocalPathGuard::holdsSecretName(root);
        // Taking from the front and adding at the back visits all folders of one depth before
        // deeper ones, so a limit or deadline that cuts the walk short favours items near the
        // root.
        std::deque<QString> queue{root};
        while (!queue.empty() && hits.size() < wanted && clock.elapsed() < options.folderDeadlineMs) {
            const QString folder = queue.front();
            queue.pop_front();
            if (options.walkLog)
                options.walkLog(folder);
            // Entries are looked at through the open folder: no walk of the whole path for each.
            const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(QFile::encodeName(folder).constData()), ::closedir);
            // A folder that cannot be opened is passed over; the rest of the walk goes on.
            if (!dir)
                continue;
            // This descriptor belongs to `dir`, which closes it; it must not be closed separately.
            const int folderFd = ::dirfd(dir.get());
            QStringList names;
            while (dirent* entry = ::readdir(dir.get())) {
                // Leaves out "." and ".." along with the hidden entries; without that the walk
                // would go round in circles.
                if (entry->d_name[0] != '.')
                    names.append(QFile::decodeName(entry->d_name));
            }
            // readdir gives no fixed order; sorting makes it predictable which entries come first
            // when the limit cuts the list.
            names.sort();
            for (const QString& name : names) {
                if (hits.size() >= wanted || clock.elapsed() >= options.folderDeadlineMs)
                    break;
                const QString path = folder + QLatin1Char('/') + name;
                const QByteArray nativeName = QFile::encodeName(name);
                struct stat st {};
                if (::fstatat(folderFd, nativeName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                const bool isDir = S_ISDIR(st.st_mode);
                if (!isDir && !S_ISREG(st.st_mode))
                    continue; // links and special files
                // Folders holding a secret name are never queued: only the root can be one.
                if (rootSecret || LocalPathGuard::isSecretEntry(folder, name))
                    continue;
                bool own = false;
                for (const QString& ownPath : options.ownPaths)
                    own = own || LocalPathGuard::isInside(path, ownPath);
                if (own)
                    continue;
                // Queued before the kind is tested: a search for pdf files must still enter
                // folders, which are not of that kind themselves. The tests above come first so
                // that secret and own folders are not entered.
                if (isDir)
                    queue.push_back(path);
                if (!isKind(kind, name, isDir))
                    continue;
                const QString foldedName = fold(name);
                // Words not in the name may still be in the text. For "invoice march" a file
                // invoice.txt leaves only "march" open, and is a hit if its content has that word.
                // If the name holds them all, the file is not opened.
                QStringList missing;
                for (const QString& word : words) {
                    if (!foldedName.contains(word))
                        missing.append(word);
                }
                if (!missing.isEmpty() && !isDir && st.st_size <= options.maxContentBytes) {
                    const int fd = ::openat(folderFd, nativeName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        struct stat opened {};
                        QByteArray bytes;
                        // The entry may have been exchanged since fstatat, so the type is checked
                        // again on the open file; O_NONBLOCK keeps the open from waiting should it
                        // now be a FIFO.
                        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
                            char buffer[65536];
                            ssize_t n;
                            // The size is tested again because the file may have grown. Reading
                            // stops once the maximum is passed, so at most one buffer more is
                            // held: 2,065,536 bytes with the default.
                            while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && bytes.size() <= options.maxContentBytes)
                                bytes.append(buffer, n);
                        }
                        ::close(fd);
                        if (isText(bytes)) {
                            const QString text = fold(QString::fromUtf8(bytes));
                            missing.removeIf([&](const QString& word) { return text.contains(word); });
                        }
                    }
                }
                if (!missing.isEmpty())
                    continue;
                hits.append(path);
                lines.append(lineFor(path, st));
            }
        }
    }

    // Finding nothing is a success, with an empty "paths" array. The text shortens the home
    // folder, while "paths" carries the full paths for further use.
    MCPToolResult result = MCPToolResult::ok(lines.isEmpty() ? QStringLiteral("Nothing found.") : lines.join(QLatin1Char('\n')));
    result.structured = QJsonObject{{QStringLiteral("paths"), QJsonArray::fromStringList(hits)}};
    return result;
}

} // namespace tmk
