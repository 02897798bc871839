#include "platform/RichTextReader.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zip.h>

#include <memory>

namespace tmk {

namespace {

// One entry of a zip archive held in memory; none when it is missing or unpacks past `cap`.
std::optional<QByteArray> zipEntry(const QByteArray& archive, const char* name, qint64 cap)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    if (!source)
        return std::nullopt;
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!zip) {
        zip_source_free(source);
        return std::nullopt;
    }
    std::unique_ptr<zip_t, decltype(&zip_discard)> owner(zip, zip_discard);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || qint64(st.size) > cap)
        return std::nullopt;
    zip_file_t* file = zip_fopen(zip, name, 0);
    if (!file)
        return std::nullopt;
    QByteArray bytes;
    char buffer[65536];
    zip_int64_t n;
    // The stated size may lie: the count read is what is bounded.
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, qsizetype(n));
        if (bytes.size() > cap) {
            zip_fclose(file);
            return std::nullopt;
        }
    }
    zip_fclose(file);
    if (n < 0)
        return std::nullopt;
    return bytes;
}

// The text of WordprocessingML or OpenDocument XML: one line per paragraph, tabs and breaks kept.
std::optional<QString> xmlText(const QByteArray& xml, bool openDocument)
{
    QXmlStreamReader reader(xml);
    QString text;
    QStringList paragraphs;
    int depth = 0; // inside a paragraph
    while (!reader.atEnd()) {
        reader.readNext();
        const QStringView name = reader.name();
        if (reader.isStartElement()) {
            if (name == QLatin1String("p") || (openDocument && name == QLatin1String("h"))) {
                if (depth++ == 0)
                    text.clear();
            } else if (name == QLatin1String("tab")) {
                text += QLatin1Char('\t');
            } else if (name == QLatin1String("br") || name == QLatin1String("cr") || name == QLatin1String("line-break")) {
                text += QLatin1Char('\n');
            } else if (openDocument && name == QLatin1String("s")) {
                const int count = reader.attributes().value(QLatin1String("c")).toInt();
                text += QString(std::max(count, 1), QLatin1Char(' '));
            }
        } else if (reader.isEndElement()) {
            if ((name == QLatin1String("p") || (openDocument && name == QLatin1String("h"))) && depth > 0 && --depth == 0)
                paragraphs.append(text);
        } else if (reader.isCharacters() && depth > 0) {
            // Word keeps its text in w:t; OpenDocument in the paragraph and its spans.
            text += reader.text();
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return paragraphs.join(QLatin1Char('\n'));
}

} // namespace

const QSet<QString>& RichTextReader::extensions()
{
    static const QSet<QString> set{QStringLiteral("docx"), QStringLiteral("doc"), QStringLiteral("rtf"),
                                   QStringLiteral("rtfd"), QStringLiteral("odt"), QStringLiteral("html"),
                                   QStringLiteral("htm"), QStringLiteral("webarchive"), QStringLiteral("wordml")};
    return set;
}

QString RichTextReader::decodeEntities(const QString& text)
{
    static const QHash<QString, QString> named{
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", QString(QChar(0xA0))},
        {"copy", "©"}, {"reg", "®"}, {"mdash", "—"}, {"ndash", "–"}, {"hellip", "…"}, {"euro", "€"},
        {"laquo", "«"}, {"raquo", "»"}, {"ldquo", "“"}, {"rdquo", "”"}, {"lsquo", "‘"}, {"rsquo", "’"},
    };
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});"));
    QString result;
    qsizetype last = 0;
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        result += QStringView(text).mid(last, match.capturedStart() - last);
        const QString body = match.captured(1);
        QString replacement = match.captured(0);
        if (body.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const uint code = body.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? body.mid(2).toUInt(&ok, 16) : body.mid(1).toUInt(&ok);
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t c = code;
                replacement = QString::fromUcs4(&c, 1);
            }
        } else if (named.contains(body)) {
            replacement = named.value(body);
        }
        result += replacement;
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

QString RichTextReader::htmlText(const QString& html)
{
    QString text = html;
    static const QRegularExpression hidden(QStringLiteral("<(script|style|head|template)\\b[^>]*>.*?</\\1\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression block(QStringLiteral("<\\s*(br|/p|/div|/h[1-6]|/li|/tr|/blockquote|/pre|/title)\\b[^>]*>"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression spaces(QStringLiteral("[ \\t\\r\\f]+"));
    static const QRegularExpression blankLines(QStringLiteral("\\n\\s*\\n+"));
    text.remove(comment);
    text.remove(hidden);
    text.replace(block, QStringLiteral("\n"));
    text.remove(tag);
    text.replace(spaces, QStringLiteral(" "));
    text = decodeEntities(text);
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines.join(QLatin1Char('\n'));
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
                    out += QLatin1Char('\n');
                }
                continue;
            }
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
        return fail(failedText(QFileInfo(folder).fileName()));
    return rtfText(file.readAll());
}

Result<QString> RichTextReader::read(const QByteArray& bytes, const QString& extension, const QString& path, const Options& options)
{
    const QString name = QFileInfo(path).fileName();
    if (extension == QLatin1String("docx") || extension == QLatin1String("odt")) {
        const bool odt = extension == QLatin1String("odt");
        const auto xml = zipEntry(bytes, odt ? "content.xml" : "word/document.xml", options.maxEntryBytes);
        const auto text = xml ? xmlText(*xml, odt) : std::nullopt;
        if (!text)
            return fail(failedText(name));
        return *text;
    }
    if (extension == QLatin1String("wordml")) {
        const auto text = xmlText(bytes, false);
        if (!text)
            return fail(failedText(name));
        return *text;
    }
    if (extension == QLatin1String("rtf")) {
        if (!bytes.startsWith("{\\rtf"))
            return fail(failedText(name));
        return rtfText(bytes);
    }
    if (extension == QLatin1String("html") || extension == QLatin1String("htm"))
        return htmlText(QString::fromUtf8(bytes));
    if (extension == QLatin1String("doc")) {
        // catdoc prints any other file as it is: only a Word (OLE) file goes to it.
        if (!bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")))
            return fail(failedText(name));
        QProcess process;
        process.setProgram(options.catdoc.isEmpty() ? QStringLiteral("catdoc") : options.catdoc);
        process.setArguments({QStringLiteral("-d"), QStringLiteral("utf-8"), QStringLiteral("-w"), path});
        process.setStandardInputFile(QProcess::nullDevice());
        process.start();
        if (!process.waitForStarted(10000) || !process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished(1000);
            return fail(failedText(name));
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    return fail(failedText(name));
}

} // namespace tmk
