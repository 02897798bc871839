/*
 * Writes sample files under the fixture's Documents folder, asks the files_read tool for them and
 * compares the reply with an exact string. A refusal reaches the test in that same string, behind
 * "run: ", so one table can hold good texts and failures side by side. The PDFs and zip documents
 * are built on the spot by the class's helpers. A test that needs another catdoc or a condenser
 * passes new options to makePlug, and the reads after that call go through the new plug. FIFOs
 * stand in for files that would block whoever opens them.
 */
#include "FilesFixture.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace tmk;

namespace {

class FilesReadTest : public test::FilesFixture {
protected:
    QString readText(const QString& name, qint64 maxChars = -1, const QString& focus = {})
    {
        QJsonObject arguments{{"path", "~/Documents/" + name}};
        // Here -1 means "not given": the argument is left out and the tool's own limit applies.
        // Other values are passed on, negative ones such as -5 included.
        if (maxChars != -1)
            arguments["max_chars"] = maxChars;
        if (!focus.isEmpty())
            arguments["focus"] = focus;
        return text("files_read", arguments);
    }
    void pdf(const QString& path, const QString& text, bool image = false) const
    {
        QPdfWriter writer(path);
        // The painter is declared after the writer and so is destroyed first. That ends the
        // painting while its device still exists, and the PDF is complete on disk when the
        // function returns.
        QPainter painter(&writer);
        // An image page holds pixels and no drawn text, and the text argument is ignored. This is
        // how the "scan" without a text layer is made.
        if (image) {
            QImage picture(64, 64, QImage::Format_RGB32);
            picture.fill(Qt::red);
            painter.drawImage(QRect(0, 0, 600, 600), picture);
        } else {
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
            painter.drawText(QPointF(100, 300), text);
        }
    }
    // Builds a zip archive in memory: libzip writes into a growable buffer source, which is then
    // reopened and copied out.
    static QByteArray zipOf(const std::vector<std::pair<const char*, QByteArray>>& entries)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
        // Closing the archive drops the reference it holds on the source. This extra one keeps the
        // buffer alive to be read afterwards, and zip_source_free at the end gives it back.
        zip_source_keep(buffer);
        zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
        // libzip does not copy the entry data (the last argument 0 also tells it not to free it)
        // and reads it only in zip_close. These copies must therefore live until then. When the
        // vector grows, the QByteArray objects move but their heap data stays where it is.
        std::vector<QByteArray> keep;
        for (const auto& [name, bytes] : entries) {
            keep.push_back(bytes);
            zip_source_t* entry = zip_source_buffer(zip, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
            zip_file_add(zip, name, entry, ZIP_FL_OVERWRITE);
        }
        // The entries are read, compressed and written here, so the buffer has no archive to read
        // before this call.
        zip_close(zip);
        zip_source_open(buffer);
        // The size is found by seeking to the end and asking for the position. The second seek
        // goes back to the start, without which the read would find nothing.
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        QByteArray out(qsizetype(size), Qt::Uninitialized);
        zip_source_read(buffer, out.data(), zip_uint64_t(size));
        zip_source_close(buffer);
        zip_source_free(buffer);
        return out;
    }
};

// One paragraph is split over two runs with a tab between them, the other has a line break inside
// a run. Both have to come out as in twoParagraphs: runs join without a gap, and a break and a
// paragraph end each give one newline.
const QByteArray wordXml =
    "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
    "<w:p><w:r><w:t>Name</w:t></w:r><w:r><w:tab/><w:t>Total</w:t></w:r></w:p>"
    "<w:p><w:r><w:t>line one</w:t><w:br/><w:t>line two</w:t></w:r></w:p></w:body></w:document>";
// The same text in OpenDocument form. The span in the last line checks that text in nested
// elements is kept and in order.
const QByteArray odtXml =
    "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>"
    "<text:p>Name<text:tab/>Total</text:p><text:p>line one<text:line-break/>line <text:span>two</text:span></text:p>"
    "</office:text></office:body></office:document-content>";
const QString twoParagraphs = QStringLiteral("Name\tTotal\nline one\nline two");

TEST_F(FilesReadTest, EachKindOfFileGivesItsText)
{
    write(at("Documents/a.txt"), "plain text\n");
    // The byte 0xff can't occur in UTF-8. The file still counts as text, and the byte comes out as
    // U+FFFD.
    write(at("Documents/bad.txt"), "caf\xff!");
    // "hi" in UTF-16 with a byte order mark. The length is given because the literal contains NUL
    // bytes, and those are also what make the tool call the file binary.
    write(at("Documents/utf16.txt"), QByteArray("\xff\xfeh\0i\0", 6));
    write(at("Documents/i.png"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    // A pair around the edge of the binary check. A NUL at index 7999, the last of the first 8000
    // bytes, makes the file binary; at index 8000 it goes unnoticed and is returned with the text.
    QByteArray at7999(9000, 'a');
    at7999[7999] = '\0';
    QByteArray at8000(9000, 'a');
    at8000[8000] = '\0';
    write(at("Documents/z7999.txt"), at7999);
    write(at("Documents/z8000.txt"), at8000);
    pdf(at("Documents/text.pdf"), "Invoice total 42 EUR");
    pdf(at("Documents/scan.pdf"), {}, true);
    write(at("Documents/broken.pdf"), "%PDF-1.4\nnot really");
    write(at("Documents/letter.docx"), zipOf({{"word/document.xml", wordXml}}));
    write(at("Documents/letter.odt"), zipOf({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", odtXml}}));
    write(at("Documents/letter.wordml"), wordXml);
    // A sound zip archive without the part that holds the text, so it gets another message than
    // notzip.docx, which is no archive at all.
    write(at("Documents/empty.docx"), zipOf({{"other.xml", "<x/>"}}));
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}{\\*\\generator Writer 1.0;}\\f0 Caf\\'e9 \\u8212? done\\par second}";
    write(at("Documents/note.rtf"), rtf);
    // An .rtfd is a folder with its text in TXT.rtf. The read is given the folder's name;
    // empty.rtfd below is the case where that inner file is absent.
    write(at("Documents/note.rtfd/TXT.rtf"), rtf);
    // Title, script and image add nothing to the expected text, entities are decoded, and the two
    // paragraphs are parted by a single newline.
    write(at("Documents/page.html"), "<html><head><title>T</title><script>var x = 1;</script></head><body><p>Fish &amp; chips &#8212; &euro;5</p>"
                                     "<p>Second&nbsp;line <img src=\"i.png\"></p></body></html>");
    write(at("Documents/page.webarchive"), "bplist00");
    write(at("Documents/fake.doc"), "not a word file");
    // The OLE signature takes 8 bytes and the zeros 504, 512 in all: enough to be passed on to
    // catdoc, whose own complaint then shows up in the reply.
    write(at("Documents/broken.doc"), QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0'));
    write(at("Documents/plain.rtf"), "plain words");
    write(at("Documents/damaged.odt"), zipOf({{"content.xml", "<office:document-content><text:p>open"}}));
    write(at("Documents/notzip.docx"), "PK but not really");
    QDir().mkpath(at("Documents/empty.rtfd"));

    struct Row {
        const char* name;
        QString expected;
    };
    const std::vector<Row> rows{
        {"a.txt", "plain text\n"},
        {"bad.txt", QString::fromUtf8("caf\xef\xbf\xbd!")},
        {"utf16.txt", "run: utf16.txt is a binary file, not text."},
        {"i.png", "run: i.png is a binary file, not text."},
        {"z7999.txt", "run: z7999.txt is a binary file, not text."},
        {"z8000.txt", QString::fromLatin1(at8000)},
        {"text.pdf", "Invoice total 42 EUR"},
        {"scan.pdf", "This PDF has no text layer."},
        {"broken.pdf", "run: Could not open the PDF."},
        {"letter.docx", twoParagraphs},
        {"letter.odt", twoParagraphs},
        {"letter.wordml", twoParagraphs},
        {"empty.docx", "run: empty.docx could not be read as a document (it holds no word/document.xml)."},
        {"notzip.docx", "run: notzip.docx could not be read as a document (it is not a zip archive)."},
        {"damaged.odt", "run: damaged.odt could not be read as a document (its XML is damaged at line 1)."},
        {"note.rtf", QString::fromUtf8("Café — done\nsecond")},
        {"plain.rtf", "run: plain.rtf could not be read as a document (it is not RTF)."},
        {"note.rtfd", QString::fromUtf8("Café — done\nsecond")},
        {"empty.rtfd", "run: empty.rtfd could not be read as a document (it holds no TXT.rtf)."},
        {"page.html", QString::fromUtf8("Fish & chips — €5\nSecond line")},
        {"page.webarchive", "run: page.webarchive could not be read as a document (web archives can't be read on this system)."},
        // catdoc prints a file that is not Word as it stands: it never gets one.
        {"fake.doc", "run: fake.doc could not be read as a document (it is not a Word file)."},
        // The real catdoc on an OLE file that holds no Word document.
        {"broken.doc", "run: broken.doc could not be read as a document (catdoc: Broken OLE file. Try using -b switch)."},
    };
    for (const Row& row : rows) {
        QString result = readText(row.name);
        // Whitespace around the text extracted from a PDF depends on the page layout, so only PDFs
        // are compared trimmed.
        if (QString(row.name).endsWith(".pdf"))
            result = result.trimmed();
        EXPECT_EQ(result, row.expected) << row.name;
    }
}

TEST_F(FilesReadTest, WordFilesGoThroughCatdocAndSpecialFilesAndBombsAreRefused)
{
    // A Word file goes to the reader in the options, as a private copy of the bytes read (given
    // the file's path, catdoc would open whatever stands there by then); its output is the text.
    const QString fake = at("bin/catdoc");
    // The empty loop leaves the last argument in $last. The script then prints its first three
    // arguments and the size, mode and path of that file, so the reply splits into six words. 512
    // is the full length of old.doc, and mode 600 shows that the copy is readable by its owner
    // alone.
    write(fake, "#!/bin/sh\nfor last; do :; done\necho \"$1 $2 $3 $(wc -c < \"$last\") $(stat -c %a \"$last\") $last\"\n");
    ::chmod(QFile::encodeName(fake).constData(), 0755);
    write(at("Documents/old.doc"), QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0'));
    FilesPlug::Options options;
    options.catdoc = fake;
    makePlug(std::move(options));
    const QStringList said = readText("old.doc").split(' ');
    ASSERT_EQ(said.size(), 6) << said.join(' ').toStdString();
    EXPECT_EQ(said.mid(0, 5), (QStringList{"-d", "utf-8", "-w", "512", "600"}));
    EXPECT_NE(said[5], at("Documents/old.doc"));
    EXPECT_FALSE(exists(said[5])) << "the copy is removed after the run";

    write(at("bin/failing"), "#!/bin/sh\nexit 3\n");
    ::chmod(QFile::encodeName(at("bin/failing")).constData(), 0755);
    FilesPlug::Options failing;
    failing.catdoc = at("bin/failing");
    makePlug(std::move(failing));
    EXPECT_EQ(readText("old.doc"), "run: old.doc could not be read as a document (catdoc ended with code 3).");
    FilesPlug::Options missing;
    // Nothing exists at this path, so the start itself fails. Only the beginning of the message is
    // compared, as the rest gives the reason.
    missing.catdoc = at("bin/none");
    makePlug(std::move(missing));
    EXPECT_TRUE(readText("old.doc").startsWith("run: old.doc could not be read as a document (catdoc could not be started"));

    // No one writes to this FIFO, so a plain blocking open for reading would hang. The kind of
    // file has to be found out first.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("Documents/pipe")).constData(), 0600), 0);
    EXPECT_EQ(readText("pipe"), "run: pipe is not a regular file.");

    // An entry of exactly 100 MB is read; one byte more is refused before it is unpacked.
    const QByteArray head = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
                            "<w:p><w:r><w:t>edge</w:t></w:r></w:p>";
    const QByteArray tail = "</w:body></w:document>";
    // The padding stands between the last paragraph and the end of the body, outside any w:t, so
    // it adds to the size but not to the text. Being all spaces, it packs into a small archive.
    QByteArray xml = head + QByteArray(100'000'000 - head.size() - tail.size(), ' ') + tail;
    ASSERT_EQ(xml.size(), 100'000'000);
    write(at("Documents/edge.docx"), zipOf({{"word/document.xml", xml}}));
    EXPECT_EQ(readText("edge.docx"), "edge");
    // One more space makes 100,000,001 bytes, the smallest size that is refused.
    xml.insert(head.size(), ' ');
    write(at("Documents/bomb.docx"), zipOf({{"word/document.xml", xml}}));
    xml.clear();
    EXPECT_EQ(readText("bomb.docx"), "run: bomb.docx could not be read as a document (it unpacks to more than 100 MB).");
}

TEST_F(FilesReadTest, AnHtmlFileNeverOpensWhatItLinksTo)
{
    // A style sheet linked from the page is a FIFO: opening it would stall the read, so a writer
    // waits on its other end and tells whether anyone came.
    const QString fifo = at("Documents/style.css");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::atomic<bool> opened{false};
    std::thread writer([&] {
        // Opening a FIFO for writing blocks until someone opens it for reading, so the flag is set
        // only once a reader has come.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        opened = true;
        if (fd >= 0) {
            ::write(fd, "p{}", 3);
            ::close(fd);
        }
    });
    write(at("Documents/linked.html"), "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"" + QFile::encodeName(fifo)
                                           + "\"></head><body><p>body text</p></body></html>");
    EXPECT_EQ(readText("linked.html"), "body text");
    // This has to be checked before the open below, which is itself a reader and sets the flag.
    // The checks up to the join are EXPECTs: leaving the test early would destroy a joinable
    // thread and end the program.
    EXPECT_FALSE(opened.load());
    // With O_NONBLOCK this open returns at once, writer or not. The descriptor is closed only
    // after the join, because writing to a FIFO without a reader raises SIGPIPE.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK); // lets the writer go
    writer.join();
    ::close(reader);
}

TEST_F(FilesReadTest, LongTextsAreCutAfterCondensingAndNeverInsideACharacter)
{
    write(at("Documents/long.txt"), QByteArray(70000, 'x'));
    EXPECT_EQ(readText("long.txt"), QString(60000, 'x') + QString::fromUtf8("\n…(cut at 60000 characters)"));
    EXPECT_EQ(readText("long.txt", 70000), QString(70000, 'x'));
    // A negative limit counts as 0: no text is left, just the note about the cut.
    EXPECT_EQ(readText("long.txt", -5), QString::fromUtf8("\n…(cut at 0 characters)"));

    // Several code points joined into one visible character. After 499 letters it is the 500th, so
    // it must come out whole while "tail" is dropped.
    const QString family = QString::fromUtf8("👨‍👩‍👧‍👦");
    write(at("Documents/emoji.txt"), (QString(499, 'a') + family + "tail").toUtf8());
    EXPECT_EQ(readText("emoji.txt", 500), QString(499, 'a') + family + QString::fromUtf8("\n…(cut at 500 characters)"));

    struct Marking final : OutputCondenser {
        QCoro::Task<QString> condense(QString text, QString question) override
        {
            // The question in brackets proves that the focus reached the condenser. Up to 600
            // characters are kept so that the result is still over the limit of 500.
            co_return "[" + question + "] " + text.left(600);
        }
    };
    FilesPlug::Options options;
    options.condenser = std::make_shared<Marking>();
    makePlug(std::move(options));
    // "[what] " takes 7 of the 500 characters, which leaves 493 for the text. Had the cut come
    // first, the marker would not be counted in it.
    EXPECT_EQ(readText("long.txt", 500, "what"), "[what] " + QString(493, 'x') + QString::fromUtf8("\n…(cut at 500 characters)"));
}

} // namespace
