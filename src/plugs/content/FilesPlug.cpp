/*
 * Prepares, runs and undoes the file tools. `prepare` dispatches on the tool name to one builder,
 * which checks the arguments, resolves paths through `guard` and returns a `Prepared` whose
 * closures do the work later. Those closures carry the path as given and as resolved, so that
 * `recheck` can compare the two before a file is listed, read or changed. Blocking calls go
 * through `onWorker`, and the coroutine continues on the main thread. Write, move and trash also
 * build an `UndoRecord`; its `filePath` holds either a plain path or a newline-separated form that
 * `undo` parses, so both sides must change together.
 */
#include "plugs/content/FilesPlug.h"

#include "platform/DisplayText.h"
#include "platform/TimeTexts.h"
#include "platform/Graphemes.h"
#include "platform/PdfDocument.h"
#include "platform/RichTextReader.h"
#include "platform/Threads.h"
#include "plugs/content/FileChanges.h"
#include "plugs/content/LocalPathGuard.h"
#include "state/Store.h"
#include "tools/ToolArgs.h"
#include "tools/ToolError.h"
#include "tools/UndoTexts.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <optional>

namespace tmk {

namespace {

// Runs blocking work on a worker and resumes the awaiting coroutine on the main thread, where
// the value is taken or the work's ToolError thrown. An awaitable, not a coroutine: g++ 12
// destroys a temporary argument of a coroutine called inside co_await twice.
template <typename F>
struct WorkerCall {
    using T = std::invoke_result_t<F&>;
    // The pool thread reaches `work` and the result fields through a raw pointer to this object.
    // It must therefore stay alive and unmoved until the coroutine resumes, which a local in the
    // awaiting coroutine's frame provides.
    F work;
    std::optional<T> value;
    std::optional<ToolError> error;
    std::exception_ptr other;

    // Even the shortest work suspends and goes to the pool, so nothing passed in here runs on the
    // calling thread.
    bool await_ready() const noexcept { return false; }
    // The result is stored before the resume is posted, and the coroutine reads it only after that
    // event is delivered. The fields therefore need no lock of their own.
    void await_suspend(std::coroutine_handle<> handle)
    {
        QThreadPool::globalInstance()->start([this, handle] {
            try {
                value.emplace(work());
            } catch (const ToolError& e) {
                // A ToolError is kept by type. Anything else is carried as an exception_ptr,
                // because an exception that left the pool's function would end the process.
                error = e;
            } catch (...) {
                other = std::current_exception();
            }
            // The queued call is delivered by the event loop of the application object's thread.
            // Without it the coroutine would go on running on the pool thread and touch
            // main-thread state from there.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        });
    }
    T await_resume()
    {
        // Exactly one of `error`, `other` and `value` is set by now, so `value` may be
        // dereferenced once the other two are ruled out. It is moved out, so a call can be awaited
        // only once.
        if (error)
            throw *error;
        if (other)
            std::rethrow_exception(other);
        return std::move(*value);
    }
};

// The caller spells out `T` and the compiler deduces `F`. Nothing starts here: the work is queued
// when the returned object is awaited.
template <typename T, typename F>
WorkerCall<F> onWorker(F work)
{
    // Stops a lambda whose return type differs from the one named, for instance one returning
    // QByteArray where std::optional<QByteArray> was meant, instead of converting it silently.
    static_assert(std::is_same_v<T, std::invoke_result_t<F&>>);
    return WorkerCall<F>{std::move(work), {}, {}, {}};
}

// A path ending in a slash has no file name, so "/" yields "/" itself, while "/home/u/a.txt"
// yields "a.txt".
QString nameOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

// Fills only what the file undo records share. The caller still has to set `summary` and
// `filePath`, and `fileContent` where old bytes exist.
UndoRecord newRecord()
{
    UndoRecord record;
    record.kind = UndoRecord::Kind::localFile;
    record.connectionName = FilesPlug::connectionName();
    return record;
}

// The three flags are positional and easy to swap at the call sites in `tools()`: read-only,
// destructive, hot. The plug name set below must stay equal to `id()`.
ToolSpec spec(const char* name, const char* title, const char* summary, QJsonObject properties, QStringList required,
              bool readOnly, bool destructive, bool hot)
{
    ToolSpec s;
    s.name = QString::fromUtf8(name);
    s.title = QString::fromUtf8(title);
    s.summary = QString::fromUtf8(summary);
    s.properties = std::move(properties);
    s.required = std::move(required);
    s.readOnly = readOnly;
    s.destructive = destructive;
    s.hot = hot;
    s.plug = QStringLiteral("files");
    return s;
}

// The folder's entries with their sizes and dates, by lower-cased name, at most 1000.
QString listFolder(const QString& folder)
{
    // QDir lists a missing folder, a file and an unreadable folder alike as empty.
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    // A failed open becomes an error with the system's reason, so the caller can tell it from a
    // folder that really is empty.
    if (!dir)
        throw ToolError::failed(QStringLiteral("Could not list ") + abbreviateHome(folder) + QStringLiteral(": ")
                                + QString::fromLocal8Bit(std::strerror(errno)).toLower() + QLatin1Char('.'));
    QStringList names;
    while (dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // Leaves out hidden names, and with them the "." and ".." entries that readdir reports.
        if (!name.startsWith(QLatin1Char('.')))
            names.append(name);
    }
    ::closedir(dir);
    // Names that differ only in case, such as "A" and "a", compare equal and keep the order in
    // which the system returned them.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    // The cut comes after the sort, so a folder of 1500 names shows the first 1000 by name and not
    // an arbitrary selection.
    if (names.size() > 1000)
        names.resize(1000);
    QStringList lines;
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString& name : names) {
        // QFileInfo follows links, so a link to a folder is shown as a folder.
        const QFileInfo info(folder + QLatin1Char('/') + name);
        if (info.exists() && info.isDir()) {
            lines.append(QStringLiteral("📁 ") + name + QLatin1Char('/'));
            continue;
        }
        // False for a link whose target is gone, or for an entry removed since the names were
        // read. Such a name is still listed, with a size of zero and no date.
        const bool readable = info.exists();
        const QDateTime modified = readable ? info.lastModified() : QDateTime();
        lines.append(name + QStringLiteral("  ") + byteCountText(readable ? info.size() : 0) + QStringLiteral("  ")
                     + (modified.isValid() ? relativeTimeText(modified, now) : QString()));
    }
    // A folder that holds only hidden names also ends up here as empty.
    return lines.isEmpty() ? QStringLiteral("Empty folder.") : lines.join(QLatin1Char('\n'));
}

QString utf8Preview(const QByteArray& bytes)
{
    // The decoder keeps state, so a multi-byte character cut off at the very end of `bytes` is
    // held back and not counted as an error. That matters because the caller reads only up to a
    // byte limit, which can fall inside a character.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // A sequence that is not valid UTF-8 anywhere in the bytes, such as a 0xFF byte, makes the
    // whole preview the placeholder.
    if (decoder.hasError())
        return QStringLiteral("(binary file)");
    return graphemes::prefix(text, FilesPlug::previewCharacters);
}

} // namespace

// Guarantees a condenser from here on, which is why `prepareRead` calls it without a null check.
FilesPlug::FilesPlug(Options options) : m_options(std::move(options))
{
    if (!m_options.condenser)
        m_options.condenser = OutputCondenser::unchanged();
}

Store& FilesPlug::store() const { return m_options.store ? *m_options.store : Store::shared(); }

QString FilesPlug::changedText(const QString& path)
{
    return abbreviateHome(path) + QStringLiteral(" changed after the call was prepared, so nothing was done. Call again.");
}

// The names listed here must match the ones `prepare` compares with, and the defaults quoted in
// the descriptions (30 results, 60000 characters) must match the `value_or` calls in the builders.
QList<ToolSpec> FilesPlug::tools() const
{
    return {
        spec("files_search", "Find files on this computer",
             "Find files by name or content with file search, inside the folders the user allows. Optional kind filter: pdf, "
             "image, document, spreadsheet, code, folder.",
             QJsonObject{{QStringLiteral("query"), ToolSpec::stringProperty("Words in the name or content, e.g. invoice march.")},
                         {QStringLiteral("kind"), ToolSpec::stringProperty("pdf, image, document, spreadsheet, presentation, code, folder.")},
                         {QStringLiteral("folder"), ToolSpec::stringProperty("Only inside this folder (must be allowed).")},
                         {QStringLiteral("limit"), ToolSpec::integerProperty(QStringLiteral("Default 30."), 1, 200)}},
             {QStringLiteral("query")}, true, false, true),
        spec("files_list", "List a folder", "Files and folders inside an allowed folder, with size and date.",
             QJsonObject{{QStringLiteral("path"), ToolSpec::stringProperty("Folder path, e.g. ~/Documents/Reports. Empty = the allowed folders.")}},
             {}, true, false, false),
        spec("files_read", "Read a file",
             "Read a file as text: plain text and code, PDF, Word (.docx/.doc), RTF, Pages-exported HTML. Inside allowed folders only.",
             QJsonObject{{QStringLiteral("path"), ToolSpec::stringProperty("File path.")},
                         {QStringLiteral("max_chars"), ToolSpec::integerProperty(QStringLiteral("Default 60000."), 500, 1000000)},
                         {QStringLiteral("focus"), OutputCondenser::focusProperty()}},
             {QStringLiteral("path")}, true, false, true),
        spec("files_write", "Write a text file",
             "Create or replace a text file inside an allowed folder. The user sees a diff; the old file is kept for undo.",
             QJsonObject{{QStringLiteral("path"), ToolSpec::stringProperty("File path.")},
                         {QStringLiteral("content"), ToolSpec::stringProperty("The complete new content.")}},
             {QStringLiteral("path"), QStringLiteral("content")}, false, false, false),
        spec("files_move", "Move or rename a file",
             "Move or rename a file or folder inside the allowed folders. Can be undone.",
             QJsonObject{{QStringLiteral("from"), ToolSpec::stringProperty("Current path.")}, {QStringLiteral("to"), ToolSpec::stringProperty("New path.")}},
             {QStringLiteral("from"), QStringLiteral("to")}, false, false, false),
        spec("files_trash", "Move a file to the Trash",
             "Move a file or folder to the Trash (never deletes outright). Can be undone.",
             QJsonObject{{QStringLiteral("path"), ToolSpec::stringProperty("File or folder path.")}}, {QStringLiteral("path")}, false, true, false),
    };
}

// Resolves a path as the user gave it and returns the form that the rest of the code works with.
// The guard's inputs are taken from the store on the main thread and copied into the worker's
// lambda, so the worker never touches the store. They are read anew on each call, so a later check
// works with the settings of that moment.
QCoro::Task<QString> FilesPlug::guard(QString path) const
{
    co_await resumeOnMainThread{};
    const LocalPathGuard::Inputs inputs = LocalPathGuard::inputs(store());
    auto work1 = onWorker<QString>([path, inputs] { return LocalPathGuard::resolve(path, inputs); });
    co_return co_await work1;
}

// Fails in two ways: `guard` may throw for the path as it is now, or it may return another path
// than before. If "~/a/x" was resolved to "/home/u/a/x" and now gives "/home/u/b/x", the call is
// refused. `undo` passes the same path twice, which demands that the path still resolves to
// itself.
QCoro::Task<> FilesPlug::recheck(QString given, QString resolved) const
{
    const QString now = co_await guard(given);
    if (now != resolved)
        throw ToolError::refused(changedText(resolved));
}

// Arguments are checked by the builder chosen here, before a `Prepared` exists, so a wrong call
// fails without any closure having run.
QCoro::Task<Prepared> FilesPlug::prepare(QString tool, QJsonObject arguments, MCPClient client)
{
    Q_UNUSED(client);
    // The builders read the store and the options directly, so the move to the main thread has to
    // come before the dispatch.
    co_await resumeOnMainThread{};
    if (tool == QLatin1String("files_search"))
        co_return co_await prepareSearch(std::move(arguments));
    if (tool == QLatin1String("files_list"))
        co_return co_await prepareList(std::move(arguments));
    if (tool == QLatin1String("files_read"))
        co_return co_await prepareRead(std::move(arguments));
    if (tool == QLatin1String("files_write"))
        co_return co_await prepareWrite(std::move(arguments));
    if (tool == QLatin1String("files_move"))
        co_return co_await prepareMove(std::move(arguments));
    if (tool == QLatin1String("files_trash"))
        co_return co_await prepareTrash(std::move(arguments));
    throw ToolError::notFound(QStringLiteral("Unknown tool ") + tool + QLatin1Char('.'));
}

// Resolves the folders one after another. If `guard` throws for one of them, the whole call fails;
// the search does not go on with the others.
QCoro::Task<Prepared> FilesPlug::prepareSearch(QJsonObject arguments)
{
    const QString query = ToolArgs::requiredString(QStringLiteral("query"), arguments);
    const QString folder = ToolArgs::string(QStringLiteral("folder"), arguments).value_or(QString());
    // Without a folder argument the search covers all allowed folders. With one, it covers that
    // folder alone.
    const QStringList given = folder.isEmpty() ? store().allowedFolders() : QStringList{folder};
    QStringList folders;
    for (const QString& entry : given)
        folders.append(co_await guard(entry));
    const qint64 limit = ToolArgs::integer(QStringLiteral("limit"), arguments).value_or(30);
    const QString kind = ToolArgs::string(QStringLiteral("kind"), arguments).value_or(QString()).toLower();
    // Works on a copy, because the paths appended below belong to this call. Appending to
    // `m_options.search` would make the list grow with each search.
    FileSearch::Options options = m_options.search;
    for (const QString& own : LocalPathGuard::inputs(store()).ownPaths)
        options.ownPaths.append(LocalPathGuard::resolveLinks(own));

    Prepared p;
    p.title = QStringLiteral("Find “") + graphemes::prefix(query, 40) + QStringLiteral("”");
    p.input = query;
    p.risk = Risk::Read;
    p.reason = QStringLiteral("Searches allowed folders");
    p.run = [folders, kind, query, limit, options](ToolContext) -> QCoro::Task<RunOutput> {
        // The closure only calls this inner lambda, which captures nothing and takes its data as
        // by-value parameters. Parameters are copied into the coroutine frame, whereas captures
        // stay in the closure object and would dangle if that were destroyed while the coroutine
        // is suspended. The other closures in these builders follow the same pattern and should
        // keep it.
        return [](QStringList folders, QString kind, QString query, qint64 limit, FileSearch::Options options) -> QCoro::Task<RunOutput> {
            // Capturing by reference works here because the frame that owns these parameters stays
            // suspended until the worker has finished.
            auto work2 = onWorker<MCPToolResult>(
                [&] { return FileSearch::run(folders, kind, query, limit, options); });
            MCPToolResult result = co_await work2;
            co_return RunOutput{result, std::nullopt};
        }(folders, kind, query, limit, options);
    };
    co_return p;
}

QCoro::Task<Prepared> FilesPlug::prepareList(QJsonObject arguments)
{
    const QString path = ToolArgs::string(QStringLiteral("path"), arguments).value_or(QString());
    Prepared p;
    p.risk = Risk::Read;
    p.reason = QStringLiteral("Reads only");
    // An empty path needs no guard, since only the names of the allowed folders are returned and
    // the disk is not read.
    if (path.isEmpty()) {
        QStringList shown;
        for (const QString& folder : store().allowedFolders())
            shown.append(abbreviateHome(folder));
        // The text is built now and not in `run`, so it shows the allowed folders as they were
        // when the call was prepared.
        const QString text = QStringLiteral("Allowed folders:\n") + shown.join(QLatin1Char('\n'));
        p.title = QStringLiteral("List allowed folders");
        p.run = [text](ToolContext) -> QCoro::Task<RunOutput> {
            return [](QString text) -> QCoro::Task<RunOutput> { co_return RunOutput{MCPToolResult::ok(text), std::nullopt}; }(text);
        };
        co_return p;
    }
    const QString folder = co_await guard(path);
    p.title = QStringLiteral("List ") + nameOf(folder);
    p.input = folder;
    // Captures both forms of the path: the given one to resolve again, the resolved one to compare
    // with and to list.
    p.run = [this, path, folder](ToolContext) -> QCoro::Task<RunOutput> {
        return [](const FilesPlug* plug, QString path, QString folder) -> QCoro::Task<RunOutput> {
            co_await plug->recheck(path, folder);
            auto work3 = onWorker<QString>([folder] { return listFolder(folder); });
            const QString text = co_await work3;
            co_return RunOutput{MCPToolResult::ok(text), std::nullopt};
        }(this, path, folder);
    };
    co_return p;
}

// A text of exactly `maxChars` characters is returned unmarked. `cut("abcdef", 4)` gives "abcd"
// followed by a line "…(cut at 4 characters)", so the result is longer than the limit by that
// mark. A negative limit counts as 0.
QString FilesPlug::cut(const QString& text, qint64 maxChars)
{
    const qint64 limit = std::max<qint64>(maxChars, 0);
    if (graphemes::count(text) <= limit)
        return text;
    return graphemes::prefix(text, limit) + QStringLiteral("\n…(cut at ") + QString::number(limit) + QStringLiteral(" characters)");
}

namespace {

// What the worker found: the text, or the bytes of a Word file for catdoc.
struct Extracted {
    QString text;
    // When this is set, `text` is empty and the caller still has to convert the bytes.
    // `extractText` decides by its presence alone.
    std::optional<QByteArray> wordFile;
};

// Chooses the reader by the extension, not by the content. The order matters: a folder package
// first, then PDF, then .doc, then the other rich formats, and plain text for what is left.
Extracted extractOnWorker(const QString& path)
{
    // Only the last suffix counts, in any case: "Report.PDF" gives "pdf" and "a.tar.gz" gives
    // "gz".
    const QString extension = QFileInfo(path).suffix().toLower();
    // An .rtfd document is normally a folder, so it has to be handled before the code below tries
    // to read the path as a single file.
    if (extension == QLatin1String("rtfd") && filechanges::isFolder(path)) {
        const Result<QString> text = RichTextReader::readRtfdFolder(path);
        if (!text.ok())
            throw ToolError::failed(text.error().message);
        return {text.value(), std::nullopt};
    }
    // The byte cap goes only to plain text, which stays readable when its end is missing. A PDF or
    // Word file is parsed as a whole.
    const bool plain = extension != QLatin1String("pdf") && !RichTextReader::extensions().contains(extension);
    const QByteArray bytes = filechanges::readRegular(path, plain ? FilesPlug::maxTextBytes : -1);
    if (extension == QLatin1String("pdf")) {
        const Result<PdfDocument> pdf = PdfDocument::open(bytes);
        if (!pdf.ok())
            throw ToolError::failed(QStringLiteral("Could not open the PDF."));
        // A PDF made only of scanned pages opens correctly but gives no text. The reader gets a
        // sentence saying so, not an error or an empty answer.
        const QString text = pdf->text();
        return {text.isEmpty() ? QStringLiteral("This PDF has no text layer.") : text, std::nullopt};
    }
    // Word's older format is converted by a separate coroutine, which is awaited outside this
    // worker function. Only the bytes are handed back, and this test has to stand before the
    // general rich-text branch.
    if (extension == QLatin1String("doc"))
        return {QString(), bytes};
    if (!plain) {
        const Result<QString> text = RichTextReader::read(bytes, extension, nameOf(path), RichTextReader::Options{});
        if (!text.ok())
            throw ToolError::failed(text.error().message);
        return {text.value(), std::nullopt};
    }
    // A NUL byte in the first 8000 bytes marks the file as binary. UTF-16 text in Latin script is
    // refused as well, since every second byte of it is zero.
    if (bytes.left(8000).contains('\0'))
        throw ToolError::refused(nameOf(path) + QStringLiteral(" is a binary file, not text."));
    // Bytes that are not valid UTF-8 become replacement characters and do not cause an error, so a
    // Latin-1 file is still readable apart from its accented letters.
    return {QString::fromUtf8(bytes), std::nullopt};
}

} // namespace

// Works in two stages: the worker reads the file and extracts what it can, then a .doc goes on to
// `readWordFile`. The path is used as it is, without a call to `guard`, so the caller must have
// resolved it, as `prepareRead` does.
QCoro::Task<QString> FilesPlug::extractText(QString path, QString catdoc)
{
    auto work = onWorker<Extracted>([path] { return extractOnWorker(path); });
    Extracted extracted = co_await work;
    if (!extracted.wordFile)
        co_return extracted.text;
    auto reading = RichTextReader::readWordFile(std::move(*extracted.wordFile), nameOf(path), catdoc);
    const Result<QString> text = co_await reading;
    if (!text.ok())
        throw ToolError::failed(text.error().message);
    co_return text.value();
}

// The file's contents are not read while preparing; a missing or unreadable file therefore shows
// up as an error from `run`.
QCoro::Task<Prepared> FilesPlug::prepareRead(QJsonObject arguments)
{
    const QString path = ToolArgs::requiredString(QStringLiteral("path"), arguments);
    const QString file = co_await guard(path);
    const qint64 maxChars = ToolArgs::integer(QStringLiteral("max_chars"), arguments).value_or(60000);
    const QString focus = ToolArgs::string(QStringLiteral("focus"), arguments).value_or(QString());
    Prepared p;
    p.title = QStringLiteral("Read ") + nameOf(file);
    p.input = file;
    p.risk = Risk::Read;
    p.reason = QStringLiteral("Reads a file");
    p.run = [this, path, file, maxChars, focus](ToolContext) -> QCoro::Task<RunOutput> {
        return [](const FilesPlug* plug, QString path, QString file, qint64 maxChars, QString focus) -> QCoro::Task<RunOutput> {
            co_await plug->recheck(path, file);
            auto extracting = extractText(file, plug->m_options.catdoc);
            QString text = co_await extracting;
            // Condensing comes before the cut, so the condenser sees the complete text and
            // `maxChars` limits what it returns. Swapping the two would hide the end of a long
            // file from the focus.
            if (!focus.isEmpty())
                text = co_await plug->m_options.condenser->condense(text, focus);
            co_return RunOutput{MCPToolResult::ok(cut(text, maxChars)), std::nullopt};
        }(this, path, file, maxChars, focus);
    };
    co_return p;
}

QCoro::Task<Prepared> FilesPlug::prepareWrite(QJsonObject arguments)
{
    const QString path = ToolArgs::requiredString(QStringLiteral("path"), arguments);
    const QString file = co_await guard(path);
    // Looked up directly so that an empty string is accepted and produces an empty file. Only an
    // absent value or one that is not a string is reported as missing.
    const QJsonValue contentValue = arguments.value(QStringLiteral("content"));
    if (!contentValue.isString())
        throw ToolError::missing(QStringLiteral("content"));
    const QString content = contentValue.toString();
    auto work5 = onWorker<bool>([file] { return filechanges::exists(file); });
    // This one answer, taken at preparation, decides the title, the reason, the preview and the
    // kind of undo record, so they all describe the same case.
    const bool exists = co_await work5;
    const QString name = nameOf(file);

    Prepared p;
    p.title = (exists ? QStringLiteral("Replace ") : QStringLiteral("Create ")) + name;
    p.input = file;
    p.risk = Risk::Write;
    p.reason = exists ? QStringLiteral("Replaces a file on this computer") : QStringLiteral("Creates a file on this computer");
    p.preview = [file, content, exists]() -> QCoro::Task<std::optional<ApprovalPreview>> {
        return [](QString file, QString content, bool exists) -> QCoro::Task<std::optional<ApprovalPreview>> {
            ApprovalPreview preview;
            preview.summary = (exists ? QStringLiteral("Replace ") : QStringLiteral("Create ")) + abbreviateHome(file);
            // Declaring the call does not start it. For a new file it is never awaited, and so
            // nothing is read.
            auto work6 = onWorker<QString>([file] {
                try {
                    // UTF-8 needs at most 4 bytes for a code point, so 800,000 bytes hold at least
                    // 200,000 of them however the text is written.
                    return utf8Preview(filechanges::readRegular(file, 4 * previewCharacters));
                } catch (const ToolError&) {
                    return QStringLiteral("(binary file)");
                }
            });
            // A plain statement: g++ 12 mishandles the temporaries of a conditional around co_await.
            QString before;
            if (exists)
                before = co_await work6;
            preview.before = before;
            preview.after = graphemes::prefix(content, previewCharacters);
            co_return preview;
        }(file, content, exists);
    };
    // Copied into a local so that the snapshot closure can own it and need not capture `this`.
    const auto reader = m_options.snapshotReader;
    // Three outcomes are possible. For a new file the record has no `fileContent`, which tells
    // `undo` to remove the file; for a replaced one it carries the old bytes; and if those are too
    // large there is no record at all.
    p.snapshot = [file, exists, name, reader]() -> QCoro::Task<std::optional<UndoRecord>> {
        return [](QString file, bool exists, QString name,
                  std::function<Result<QByteArray>(const QString&)> reader) -> QCoro::Task<std::optional<UndoRecord>> {
            UndoRecord record = newRecord();
            record.filePath = file;
            record.summary = (exists ? QStringLiteral("Restore the previous ") : QStringLiteral("Remove ")) + name;
            if (exists) {
                // An old file that cannot be read leaves no undo point: undoing one without its
                // bytes would delete the file.
                auto work7 = onWorker<std::optional<QByteArray>>([file, reader]() -> std::optional<QByteArray> {
                    if (reader) {
                        const Result<QByteArray> read = reader(file);
                        // A failed read throws and so is kept apart from an oversized file, which
                        // returns nullopt.
                        if (!read.ok())
                            throw ToolError::failed(read.error().message);
                        // A file of exactly 20,000,000 bytes is still kept; one byte more leaves
                        // no undo point.
                        return read.value().size() > maxUndoBytes ? std::nullopt : std::optional<QByteArray>(read.value());
                    }
                    bool truncated = false;
                    QByteArray read = filechanges::readRegular(file, maxUndoBytes, &truncated);
                    return truncated ? std::nullopt : std::optional<QByteArray>(std::move(read));
                });
                const std::optional<QByteArray> bytes = co_await work7;
                if (!bytes)
                    co_return std::nullopt;
                // Base64 lets arbitrary bytes pass through a QString unchanged, at the cost of a
                // third more length: 20,000,000 bytes become 26,666,668 characters. `undo` decodes
                // it.
                record.fileContent = QString::fromLatin1(bytes->toBase64());
            }
            co_return record;
        }(file, exists, name, reader);
    };
    p.run = [this, path, file, content](ToolContext context) -> QCoro::Task<RunOutput> {
        return [](const FilesPlug* plug, QString path, QString file, QString content, ToolContext context) -> QCoro::Task<RunOutput> {
            // Must stay ahead of the worker call. Once `makeParents` has run, folders may already
            // have been created in a place that is no longer allowed.
            co_await plug->recheck(path, file);
            const QByteArray bytes = content.toUtf8();
            auto work8 = onWorker<bool>([file, bytes] {
                // Missing parent folders are created here and not while preparing, so a call that
                // is never run leaves no empty folders behind. They have to exist before the file
                // can be written.
                filechanges::makeParents(file);
                filechanges::writeAtomically(file, bytes);
                // A value is returned only because WorkerCall keeps the result in a std::optional,
                // which cannot hold void.
                return true;
            });
            co_await work8;
            // Counts the encoded bytes, not the characters: a file holding just "é" is reported as
            // 2 bytes.
            const QString text = QStringLiteral("Saved ") + abbreviateHome(file) + QStringLiteral(" (") + QString::number(bytes.size())
                + QStringLiteral(" bytes).");
            // Hands back the undo record that came in with the context; this closure does not
            // build one itself.
            co_return RunOutput{MCPToolResult::ok(text), context.undo};
        }(this, path, file, content, std::move(context));
    };
    co_return p;
}

// Both ends are resolved by `guard`, since a move changes the source folder as well as the target
// folder. A missing source or an occupied target is reported before a `Prepared` is returned.
QCoro::Task<Prepared> FilesPlug::prepareMove(QJsonObject arguments)
{
    const QString fromGiven = ToolArgs::requiredString(QStringLiteral("from"), arguments);
    const QString toGiven = ToolArgs::requiredString(QStringLiteral("to"), arguments);
    const QString from = co_await guard(fromGiven);
    const QString to = co_await guard(toGiven);
    auto work9 = onWorker<bool>([from] { return filechanges::exists(from); });
    const bool fromExists = co_await work9;
    if (!fromExists)
        throw ToolError::notFound(QStringLiteral("Nothing at ") + abbreviateHome(from) + QLatin1Char('.'));
    auto work10 = onWorker<bool>([to] { return filechanges::exists(to); });
    const bool toExists = co_await work10;
    if (toExists)
        throw ToolError::refused(abbreviateHome(to) + QStringLiteral(" already exists."));

    Prepared p;
    p.title = QStringLiteral("Move ") + nameOf(from);
    p.input = from + QStringLiteral(" → ") + to;
    p.risk = Risk::Write;
    p.reason = QStringLiteral("Moves a file on this computer");
    p.preview = [to]() -> QCoro::Task<std::optional<ApprovalPreview>> {
        return [](QString to) -> QCoro::Task<std::optional<ApprovalPreview>> {
            ApprovalPreview preview;
            preview.summary = QStringLiteral("Move to ") + abbreviateHome(to);
            co_return preview;
        }(to);
    };
    p.snapshot = [from, to]() -> QCoro::Task<std::optional<UndoRecord>> {
        return [](QString from, QString to) -> QCoro::Task<std::optional<UndoRecord>> {
            UndoRecord record = newRecord();
            record.summary = QStringLiteral("Move ") + nameOf(to) + QStringLiteral(" back");
            // The record describes the way back: first where the item will be, then where it
            // belongs. Moving "/d/a" to "/d/b" stores "move", "/d/b" and "/d/a" on three lines,
            // the order in which `undo` reads them.
            record.filePath = QStringLiteral("move\n") + to + QLatin1Char('\n') + from;
            co_return record;
        }(from, to);
    };
    p.run = [this, fromGiven, toGiven, from, to](ToolContext context) -> QCoro::Task<RunOutput> {
        return [](const FilesPlug* plug, QString fromGiven, QString toGiven, QString from, QString to,
                  ToolContext context) -> QCoro::Task<RunOutput> {
            // Both paths are checked before anything is touched, so a change at either end stops
            // the move as a whole.
            co_await plug->recheck(fromGiven, from);
            co_await plug->recheck(toGiven, to);
            auto work11 = onWorker<bool>([from, to] {
                filechanges::makeParents(to);
                filechanges::moveItem(from, to);
                return true;
            });
            co_await work11;
            co_return RunOutput{MCPToolResult::ok(QStringLiteral("Moved to ") + abbreviateHome(to) + QLatin1Char('.')), context.undo};
        }(this, fromGiven, toGiven, from, to, std::move(context));
    };
    co_return p;
}

// Builds its undo information in two steps, because the item's place in the Trash is known only
// after the move: `snapshot` stores a provisional record and `run` completes it.
QCoro::Task<Prepared> FilesPlug::prepareTrash(QJsonObject arguments)
{
    const QString given = ToolArgs::requiredString(QStringLiteral("path"), arguments);
    const QString path = co_await guard(given);
    auto work12 = onWorker<bool>([path] { return filechanges::exists(path); });
    const bool exists = co_await work12;
    if (!exists)
        throw ToolError::notFound(QStringLiteral("Nothing at ") + abbreviateHome(path) + QLatin1Char('.'));
    Prepared p;
    p.title = QStringLiteral("Trash ") + nameOf(path);
    p.input = path;
    p.risk = Risk::Destructive;
    p.reason = QStringLiteral("Moves it to the Trash");
    p.preview = [path]() -> QCoro::Task<std::optional<ApprovalPreview>> {
        return [](QString path) -> QCoro::Task<std::optional<ApprovalPreview>> {
            ApprovalPreview preview;
            preview.summary = QStringLiteral("Move ") + abbreviateHome(path) + QStringLiteral(" to the Trash");
            preview.note = QStringLiteral("It stays in the Trash and can be put back.");
            co_return preview;
        }(path);
    };
    p.snapshot = [path]() -> QCoro::Task<std::optional<UndoRecord>> {
        return [](QString path) -> QCoro::Task<std::optional<UndoRecord>> {
            UndoRecord record = newRecord();
            record.summary = QStringLiteral("Put ") + nameOf(path) + QStringLiteral(" back");
            // Provisional form. If it is never replaced, `undo` answers with `trashUndoText()` and
            // moves nothing.
            record.filePath = QStringLiteral("trash\n") + path;
            co_return record;
        }(path);
    };
    p.run = [this, given, path](ToolContext context) -> QCoro::Task<RunOutput> {
        return [](const FilesPlug* plug, QString given, QString path, ToolContext context) -> QCoro::Task<RunOutput> {
            co_await plug->recheck(given, path);
            auto work13 = onWorker<QString>([path] { return filechanges::trashItem(path); });
            const QString trashed = co_await work13;
            std::optional<UndoRecord> undo = context.undo;
            // With the new location known, the record becomes an ordinary move back that `undo`
            // can carry out. When `trashItem` returns an empty path, the provisional form stays;
            // when the context has no record, none is created.
            if (undo && !trashed.isEmpty())
                undo->filePath = QStringLiteral("move\n") + trashed + QLatin1Char('\n') + path;
            co_return RunOutput{MCPToolResult::ok(QStringLiteral("Moved ") + nameOf(path) + QStringLiteral(" to the Trash.")), undo};
        }(this, given, path, std::move(context));
    };
    co_return p;
}

// Reads the three forms of `filePath` that the snapshots write: "trash" with a path, "move" with
// two paths, or a plain path from a write. Only the last form uses `fileContent`.
QCoro::Task<QString> FilesPlug::undo(UndoRecord record)
{
    co_await resumeOnMainThread{};
    // Splitting an empty string still gives one empty part, so `first()` below has an element in
    // every case.
    const QStringList parts = record.filePath.split(QLatin1Char('\n'));
    if (parts.first() == QLatin1String("trash"))
        throw ToolError::refused(trashUndoText());
    if (parts.first() == QLatin1String("move") && parts.size() == 3) {
        const QString current = parts[1];
        const QString former = parts[2];
        // Undo writes only to the former place, which must still be allowed and unchanged.
        co_await recheck(former, former);
        auto work14 = onWorker<bool>([current, former] {
            // The former place may have been filled since the move, and undoing must not overwrite
            // what is there now.
            if (filechanges::exists(former))
                throw ToolError::refused(QStringLiteral("Something already exists at ") + former + QLatin1Char('.'));
            // The info file is looked up while the item is still at its current place and removed
            // only after the move. If the move throws, the entry in the Trash keeps its info.
            const QString info = filechanges::trashInfoFor(current);
            filechanges::moveItem(current, former);
            if (!info.isEmpty())
                QFile::remove(info);
            return true;
        });
        co_await work14;
        co_return record.summary;
    }
    const QString path = record.filePath;
    co_await recheck(path, path);
    // Presence decides, not length. An old file of zero bytes has an empty but present content and
    // is restored as an empty file, not deleted.
    if (record.fileContent) {
        // By default Qt skips characters that are not Base64 and returns whatever is left. The
        // abort flag turns a damaged copy into an error before the current file is overwritten.
        const auto decoded = QByteArray::fromBase64Encoding(record.fileContent->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw ToolError::failed(undotexts::damagedCopy(abbreviateHome(path)));
        const QByteArray bytes = *decoded;
        auto work15 = onWorker<bool>([path, bytes] {
            filechanges::writeAtomically(path, bytes);
            return true;
        });
        co_await work15;
    } else {
        // No stored content means that the write created the file, so going back means removing
        // it.
        auto work16 = onWorker<bool>([path] {
            filechanges::removeCreatedFile(path);
            return true;
        });
        co_await work16;
    }
    co_return record.summary;
}

} // namespace tmk
