/*
 * Turns word-processor, RTF and HTML files into plain text. read() picks the way by extension:
 * docx and odt are unpacked in memory by zipEntry() and walked by officeXmlText(), while rtf and
 * html go straight to their own converters. Old Word files take a separate asynchronous path,
 * readWordFile(), which gives a private temporary copy to catdoc through ProcessRunner. Failures
 * come back as a Result naming the file and the reason.
 */
#include "platform/RichTextReader.h"

#include "platform/ProcessRunner.h"
#include "platform/Threads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace tmk {

namespace {

// Rounds down to whole millions: 2500000 gives "2 MB".
QString megabytes(qint64 bytes) { return QString::number(bytes / 1'000'000) + QStringLiteral(" MB"); }

// One entry of a zip archive held in memory, unpacked to at most `cap` bytes; else the reason.
Result<QByteArray> zipEntry(const QByteArray& archive, const char* name, qint64 cap)
{
    const QString tooBig = QStringLiteral("it unpacks to more than ") + megabytes(cap);
    zip_error_t error;
    zip_error_init(&error);
    // The 0 says libzip must not free the buffer. It reads the caller's bytes in place, so the
    // archive has to outlive everything opened from it here.
    zip_source_t* source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return fail(QStringLiteral("it is not a zip archive"));
    }
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!zip) {
        // A successful open takes over the source; after a failed one it is still ours to free.
        zip_source_free(source);
        return fail(QStringLiteral("it is not a zip archive"));
    }
    // Discarding closes the archive without writing anything back, on every return from here on.
    std::unique_ptr<zip_t, decltype(&zip_discard)> owner(zip, zip_discard);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, name, 0, &st) != 0)
        return fail(QStringLiteral("it holds no ") + QLatin1String(name));
    // Turns away an entry that admits to being too big before any of it is unpacked.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(cap))
        return fail(tooBig);
    zip_file_t* file = zip_fopen(zip, name, 0);
    if (!file)
        return fail(QLatin1String(name) + QStringLiteral(" can't be unpacked"));
    QByteArray bytes;
    char buffer[65536];
    zip_int64_t n;
    // The stated size may lie: the count read is what is bounded.
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
        if (bytes.size() + n > cap) {
            zip_fclose(file);
            return fail(tooBig);
        }
        bytes.append(buffer, qsizetype(n));
    }
    zip_fclose(file);
    // 0 means the entry ended, a negative count that unpacking failed. Bytes read before a failure
    // are thrown away, not returned as a shortened text.
    if (n < 0)
        return fail(QLatin1String(name) + QStringLiteral(" can't be unpacked"));
    return bytes;
}

// A document whose linked style sheets and images are never fetched: the text needs none, and
// a link could name any file on this computer, a FIFO or /dev/zero among them.
class OfflineDocument final : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// A copy of a file's bytes that only this user can read, removed with it.
class PrivateCopy {
public:
    // The constructor can't return an error, so it records errno; callers must look at path() or
    // error() before using the copy.
    explicit PrivateCopy(const QByteArray& bytes)
    {
        QByteArray name = QFile::encodeName(QDir::tempPath()) + "/tmk-word-XXXXXX";
        // mkstemp writes the chosen name over the X's in place and creates the file with mode
        // 0600, failing rather than opening one that exists.
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            m_error = errno;
            return;
        }
        m_path = QFile::decodeName(name);
        const char* data = bytes.constData();
        qint64 left = bytes.size();
        while (left > 0) {
            // write() may take fewer bytes than offered, so the loop goes on from where it
            // stopped.
            const ssize_t n = ::write(fd, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                m_error = errno;
                break;
            }
            data += n;
            left -= n;
        }
        ::close(fd);
    }
    ~PrivateCopy()
    {
        if (!m_path.isEmpty())
            ::unlink(QFile::encodeName(m_path).constData());
    }
    // Two objects holding one path would both unlink it, the first while the other still needs the
    // file.
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    // Empty after a failed write too, so a partial copy is not handed out, while m_path still lets
    // the destructor remove it.
    QString path() const { return m_error ? QString() : m_path; }
    int error() const { return m_error; }

private:
    QString m_path;
    int m_error = 0;
};

// Shortens a program's message for use inside a sentence: "No such file.\nUsage: x" gives "No such
// file".
QString firstLineOf(const QString& text)
{
    QString line = text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    while (line.endsWith(QLatin1Char('.')))
        line.chop(1);
    return line;
}

} // namespace

// Being listed doesn't mean read() can turn it into text: doc is for readWordFile(), rtfd is a
// folder for readRtfdFolder(), and webarchive gets a refusal.
const QSet<QString>& RichTextReader::extensions()
{
    static const QSet<QString> set{QStringLiteral("docx"), QStringLiteral("doc"), QStringLiteral("rtf"),
                                   QStringLiteral("rtfd"), QStringLiteral("odt"), QStringLiteral("html"),
                                   QStringLiteral("htm"), QStringLiteral("webarchive"), QStringLiteral("wordml")};
    return set;
}

QString RichTextReader::htmlText(const QString& html)
{
    OfflineDocument document;
    document.setHtml(html);
    QString text = document.toPlainText();
    text.remove(QChar::ObjectReplacementCharacter); // where images stood
    return text.trimmed();
}

// Serves both formats because name() leaves out the namespace prefix: w:p and text:p are both "p".
// Headings (h) and counted spaces (s) are looked for in OpenDocument alone. Finished paragraphs
// gather in one string and the current one in another, so text outside a paragraph can be dropped.
Result<QString> RichTextReader::officeXmlText(const QByteArray& xml, bool openDocument, qsizetype maxCharacters)
{
    QXmlStreamReader reader(xml);
    QString text;
    QString paragraphs;
    qsizetype paragraphCount = 0;
    int depth = 0; // inside a paragraph
    // What is left of the limit: with 10 allowed, 6 finished and 3 in the current paragraph, 1.
    // The loop stops at 0.
    const auto room = [&] { return maxCharacters - paragraphs.size() - text.size(); };
    while (!reader.atEnd() && room() > 0) {
        reader.readNext();
        const QStringView name = reader.name();
        if (reader.isStartElement()) {
            if (name == QLatin1String("p") || (openDocument && name == QLatin1String("h"))) {
                // Only the outermost paragraph starts afresh; one nested in it, as in a text box,
                // adds to the same text. Clearing also drops any tab or break met since the last
                // paragraph.
                if (depth++ == 0)
                    text.clear();
            } else if (name == QLatin1String("tab")) {
                text += QLatin1Char('\t');
            } else if (name == QLatin1String("br") || name == QLatin1String("cr") || name == QLatin1String("line-break")) {
                text += QLatin1Char('\n');
            } else if (openDocument && name == QLatin1String("s")) {
                // The count is the file's word: bounded by what is left of the text.
                const qint64 count = reader.attributes().value(QLatin1String("c")).toLongLong();
                // A missing count reads as 0 and becomes one space. The loop condition guarantees
                // room() is at least 1, which clamp needs, as its lower bound may not exceed the
                // upper.
                text += QString(qsizetype(std::clamp<qint64>(count, 1, room())), QLatin1Char(' '));
            }
        } else if (reader.isEndElement()) {
            if ((name == QLatin1String("p") || (openDocument && name == QLatin1String("h"))) && depth > 0 && --depth == 0) {
                // Counts paragraphs instead of testing for empty text, so blank ones keep their
                // line: "a", "", "b" becomes "a\n\nb".
                if (paragraphCount++ > 0)
                    paragraphs += QLatin1Char('\n');
                paragraphs += text;
                text.clear();
            }
        } else if (reader.isCharacters() && depth > 0) {
            // Word keeps its text in w:t; OpenDocument in the paragraph and its spans.
            text += reader.text();
        }
    }
    // Damage fails the whole read, even when paragraphs were already collected. When the loop
    // stopped at the limit, the XML beyond it has not been looked at.
    if (reader.hasError())
        return fail(QStringLiteral("its XML is damaged at line ") + QString::number(reader.lineNumber()));
    if (depth > 0) // cut at the bound inside a paragraph
        paragraphs += (paragraphCount > 0 ? QStringLiteral("\n") : QString()) + text;
    // A single run of characters is added whole and may pass the limit, so the result is cut here.
    paragraphs.truncate(maxCharacters);
    return paragraphs;
}

QString RichTextReader::rtfText(const QByteArray& rtf)
{
    // Groups that hold no body text: fonts, colours, styles, pictures, the generator and every
    // destination marked with \*.
    static const QSet<QByteArray> skipped{"fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "footer",
                                          "generator", "listtable", "listoverridetable", "rsidtbl", "xmlnstbl",
                                          "themedata", "datastore", "latentstyles", "object"};
    QString out;
    struct Group { bool skip; int uc; };
    QList<Group> stack{{false, 1}};
    int skipChars = 0; // characters after \uN that stand in for it
    QByteArray pending;  // \'hh bytes, decoded as Windows-1252
    // Must run before the group changes or anything else is written: the group on top decides
    // whether the waiting bytes are kept, and their order has to hold.
    const auto flush = [&] {
        if (!pending.isEmpty()) {
            if (!stack.last().skip)
                out += QString::fromLatin1(pending);
            pending.clear();
        }
    };
    const qsizetype n = rtf.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = rtf[i];
        if (c == '{') {
            flush();
            // A new group inherits skip and uc from its parent; the closing brace brings the
            // parent's own values back. A group inside a skipped one is therefore skipped too.
            stack.append(stack.last());
            continue;
        }
        if (c == '}') {
            flush();
            if (stack.size() > 1)
                stack.removeLast();
            continue;
        }
        if (c == '\\' && i + 1 < n) {
            const char next = rtf[i + 1];
            if (next == '\'' && i + 3 < n) {
                bool ok = false;
                const int value = rtf.mid(i + 2, 2).toInt(&ok, 16);
                // For \'e9 the backslash is at i and the last digit at i + 3.
                i += 3;
                if (skipChars > 0) {
                    --skipChars;
                    continue;
                }
                if (ok)
                    pending.append(char(value));
                continue;
            }
            flush();
            if (next == '*') {
                // Holds until this group's closing brace.
                stack.last().skip = true;
                ++i;
                continue;
            }
            if (!std::isalpha(static_cast<unsigned char>(next))) {
                ++i;
                if (next == '\\' || next == '{' || next == '}') {
                    if (!stack.last().skip)
                        out += QLatin1Char(next);
                } else if (next == '~' && !stack.last().skip) {
                    out += QChar(0xA0);
                } else if ((next == '\n' || next == '\r') && !stack.last().skip) {
                    // A backslash before a line end is a paragraph break, unlike a bare line end,
                    // which is ignored further down.
                    out += QLatin1Char('\n');
                }
                continue;
            }
            // Reads letters, an optional signed number and one optional space, which belongs to
            // the word and is no text. In "\par Hi" the word is "par", k moves past the space to 5
            // and i becomes 4, so the loop goes on at H.
            qsizetype j = i + 1;
            while (j < n && std::isalpha(static_cast<unsigned char>(rtf[j])))
                ++j;
            const QByteArray word = rtf.mid(i + 1, j - i - 1);
            qsizetype k = j;
            if (k < n && (rtf[k] == '-' || std::isdigit(static_cast<unsigned char>(rtf[k])))) {
                ++k;
                while (k < n && std::isdigit(static_cast<unsigned char>(rtf[k])))
                    ++k;
            }
            const QByteArray number = rtf.mid(j, k - j);
            const bool hasNumber = !number.isEmpty();
            if (k < n && rtf[k] == ' ')
                ++k;
            i = k - 1;
            if (skipped.contains(word)) {
                stack.last().skip = true;
            } else if (word == "uc" && hasNumber) {
                stack.last().uc = number.toInt();
            } else if (word == "u" && hasNumber) {
                int code = number.toInt();
                if (code < 0)
                    code += 65536;
                if (!stack.last().skip)
                    out += QChar(char16_t(code));
                skipChars = stack.last().uc;
            } else if (!stack.last().skip) {
                if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row")
                    out += QLatin1Char('\n');
                else if (word == "tab")
                    out += QLatin1Char('\t');
                else if (word == "emdash")
                    out += QChar(0x2014);
                else if (word == "endash")
                    out += QChar(0x2013);
                else if (word == "bullet")
                    out += QChar(0x2022);
            }
            continue;
        }
        if (c == '\n' || c == '\r')
            continue;
        if (skipChars > 0) {
            --skipChars;
            continue;
        }
        flush();
        if (!stack.last().skip)
            pending.append(c);
        flush();
    }
    flush();
    return out.trimmed();
}

Result<QString> RichTextReader::readRtfdFolder(const QString& folder)
{
    QFile file(folder + QStringLiteral("/TXT.rtf"));
    if (!file.open(QIODevice::ReadOnly))
        return fail(failedText(QFileInfo(folder).fileName(), QStringLiteral("it holds no TXT.rtf")));
    return rtfText(file.readAll());
}

// The extension is compared exactly, so it must come in lower case and without the dot.
Result<QString> RichTextReader::read(const QByteArray& bytes, const QString& extension, const QString& name, const Options& options)
{
    const auto failed = [&name](const QString& reason) { return Result<QString>(fail(failedText(name, reason))); };
    if (extension == QLatin1String("docx") || extension == QLatin1String("odt")) {
        const bool odt = extension == QLatin1String("odt");
        // Two limits apply in turn: this one bounds the unpacked XML in bytes, the next bounds the
        // text taken from it in characters.
        const Result<QByteArray> xml = zipEntry(bytes, odt ? "content.xml" : "word/document.xml", options.maxEntryBytes);
        if (!xml.ok())
            return failed(xml.error().message);
        const Result<QString> text = officeXmlText(xml.value(), odt, maxTextCharacters);
        return text.ok() ? text : failed(text.error().message);
    }
    if (extension == QLatin1String("wordml")) {
        // A wordml file is the bare XML, with no zip around it.
        const Result<QString> text = officeXmlText(bytes, false, maxTextCharacters);
        return text.ok() ? text : failed(text.error().message);
    }
    if (extension == QLatin1String("rtf")) {
        if (!bytes.startsWith("{\\rtf"))
            return failed(QStringLiteral("it is not RTF"));
        return rtfText(bytes);
    }
    if (extension == QLatin1String("html") || extension == QLatin1String("htm"))
        return htmlText(QString::fromUtf8(bytes));
    if (extension == QLatin1String("webarchive"))
        return failed(QStringLiteral("web archives can't be read on this system"));
    if (extension == QLatin1String("doc"))
        return failed(QStringLiteral("Word files are read through catdoc"));
    return failed(QStringLiteral("its kind is not one read here"));
}

QCoro::Task<Result<QString>> RichTextReader::readWordFile(QByteArray bytes, QString name, QString catdoc)
{
    // catdoc prints any other file as it stands: only a Word (OLE) file goes to it.
    if (!bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")))
        co_return fail(failedText(name, QStringLiteral("it is not a Word file")));
    // The copy is written on a worker so that a slow disk doesn't hold up the main thread, to
    // which the coroutine returns before starting the child.
    co_await resumeOnWorker{};
    auto copy = std::make_shared<PrivateCopy>(bytes);
    // Lets go of this coroutine's hold on the bytes, which are on disk now, before the wait for
    // catdoc.
    bytes.clear();
    co_await resumeOnMainThread{};
    if (copy->path().isEmpty())
        co_return fail(failedText(name, QStringLiteral("no private copy could be made: ") + QString::fromLocal8Bit(std::strerror(copy->error()))));
    // A full path, because ProcessRunner does not look a bare name up in PATH.
    const QString program = catdoc.isEmpty() ? QStringLiteral("/usr/bin/catdoc") : catdoc;
    QStringList arguments;
    // Asks for UTF-8 output and no line wrapping, so that a paragraph stays one line.
    arguments << QStringLiteral("-d") << QStringLiteral("utf-8") << QStringLiteral("-w") << copy->path();
    const QMap<QString, QString> environment;
    const std::optional<QByteArray> noInput;
    // Here the limit counts UTF-8 bytes, not characters. Output past it is dropped and the text
    // comes back cut, not as an error.
    auto running = ProcessRunner::run(program, arguments, environment, noInput, 30.0, maxTextCharacters);
    const ProcessRunner::Result result = co_await running;
    // The file must stay until catdoc has ended; from here on nothing needs it.
    copy.reset();
    // Comes before the exit code: a child stopped by the time-out often ends by a signal, say 15,
    // and would otherwise be reported as "ended with code 15". The -1 of a failed start is
    // likewise sorted out before the general test.
    if (result.timedOut)
        co_return fail(failedText(name, QStringLiteral("catdoc took longer than 30 seconds")));
    if (result.exitCode == -1)
        co_return fail(failedText(name, QStringLiteral("catdoc could not be started: ") + firstLineOf(result.stderr)));
    if (result.exitCode != 0) {
        const QString said = firstLineOf(result.stderr);
        co_return fail(failedText(name, said.isEmpty() ? QStringLiteral("catdoc ended with code ") + QString::number(result.exitCode)
                                                        : QStringLiteral("catdoc: ") + said));
    }
    co_return result.stdout.trimmed();
}

} // namespace tmk
