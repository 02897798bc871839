/*
 * Runs a child program without blocking and hands back its output, exit code and time-out state as
 * one value. ProcessRunner::run() is a coroutine that hops to the main thread, owns a ProcessRun
 * there and sleeps until its settled() signal. Inside the run, bytes go from QProcess through
 * take(), which may keep them raw, to the decoder and then deliver(), which keeps the text and
 * calls the callback. Every ending passes through settle(), by way of onFinished() or, for a
 * failed start, onError().
 */
#include "platform/ProcessRunner.h"

#include "platform/StreamDecoder.h"
#include "platform/Threads.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <climits>
#include <cmath>
#include <exception>
#include <memory>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcProcess, "tmk.process")

constexpr int killDelayMs = 2000;

// Counts the UTF-8 bytes the text would take, without encoding it. A surrogate pair is two units
// but one character of 4 bytes, hence the extra step of i; a lone surrogate counts 3. "é€" gives 2
// + 3 = 5.
qint64 utf8Length(QStringView text)
{
    qint64 length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80)
            length += 1;
        else if (unit < 0x800)
            length += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            length += 4;
            ++i;
        } else
            length += 3;
    }
    return length;
}

int timeoutMilliseconds(double seconds)
{
    // Written as a negation so that NaN lands here too. With 0 the timer fires as soon as the
    // event loop turns after the start, so it means no time, not unlimited time.
    if (!(seconds > 0))
        return 0;
    // Rounded up so the child never gets less than was asked: 0.0004 s becomes 1 ms. The bound
    // matters because converting a double beyond int's range is undefined.
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

// One run of one child, on the main thread: the process, its time-out and what it has printed.
class ProcessRun : public QObject {
    Q_OBJECT
public:
    ProcessRun(qint64 limit, ProcessRunner::OutputCallback onOutput, bool rawStdout)
        : m_limit(limit), m_onOutput(std::move(onOutput)), m_rawStdout(rawStdout)
    {
        // A coarse timer may fire up to 5% early; a time-out must not.
        m_timeout.setTimerType(Qt::PreciseTimer);
        m_kill.setTimerType(Qt::PreciseTimer);
        m_timeout.setSingleShot(true);
        m_kill.setSingleShot(true);
        connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] { take(m_out, m_process.readAllStandardOutput()); });
        connect(&m_process, &QProcess::readyReadStandardError, this, [this] { take(m_err, m_process.readAllStandardError()); });
        connect(&m_process, &QProcess::started, this, &ProcessRun::onStarted);
        connect(&m_process, &QProcess::finished, this, &ProcessRun::onFinished);
        connect(&m_process, &QProcess::errorOccurred, this, &ProcessRun::onError);
        connect(&m_timeout, &QTimer::timeout, this, &ProcessRun::onTimeout);
        connect(&m_kill, &QTimer::timeout, this, [this] {
            if (m_process.state() != QProcess::NotRunning) {
                qCInfo(lcProcess) << "killing" << m_process.program() << "after its time-out";
                m_process.kill();
            }
        });
    }

    ~ProcessRun() override
    {
        // Tearing down the process must report nothing back into a half-destroyed run.
        m_process.disconnect(this);
    }

    void start(const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment,
        std::optional<QByteArray> input, double timeoutSeconds)
    {
        // Kept until onStarted(), as the child has no pipe to write to yet.
        m_input = std::move(input);
        m_timeoutMs = timeoutMilliseconds(timeoutSeconds);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), ProcessRunner::searchPath());
        if (!env.contains(QStringLiteral("LANG")))
            env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        // Inserted last, so the caller's entries replace the inherited ones as well as the PATH
        // and LANG set above.
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            env.insert(it.key(), it.value());
        m_process.setProcessEnvironment(env);

        // Without this a child that reads its input would wait on an open pipe that nobody writes
        // to. It must be set before the start.
        if (!m_input)
            m_process.setStandardInputFile(QProcess::nullDevice());

        // QProcess looks a bare name up in the application's own PATH; a path is meant here.
        const QString path = program.isEmpty() || program.contains(QLatin1Char('/')) ? program : QFileInfo(program).absoluteFilePath();
        qCDebug(lcProcess) << "starting" << path;
        m_process.start(path, arguments, QIODevice::ReadWrite);
    }

    bool isDone() const { return m_done; }
    ProcessRunner::Result takeResult() { return std::move(m_result); }

Q_SIGNALS:
    void settled();

private:
    struct Stream {
        StreamDecoder decoder;
        QString kept;
        qint64 keptBytes = 0;
        bool dropped = false;
        QByteArray raw;
        bool rawDropped = false;
    };

    void take(Stream& stream, const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return;
        if (m_rawStdout && &stream == &m_out) {
            // With a limit of 10 and 8 bytes held, a chunk of 5 gives room 2: two bytes are kept
            // and the rest dropped. The buffer is then full, so what is kept stays an unbroken
            // beginning of the output.
            const qint64 room = m_limit - stream.raw.size();
            if (room >= bytes.size())
                stream.raw += bytes;
            else {
                if (room > 0)
                    stream.raw += bytes.left(room);
                stream.rawDropped = true;
            }
        }
        // The text is decoded in raw mode too, so the callback and the kept text work the same
        // either way.
        deliver(stream, stream.decoder.decodePiece(bytes));
    }

    void deliver(Stream& stream, const QString& piece)
    {
        if (piece.isEmpty())
            return;
        // Tested before the piece is added, so the last piece kept may cross the limit: with a
        // limit of 10 and 9 bytes held, a piece of 5 is kept whole, making 14, and later ones are
        // dropped. Pieces are not cut, so no character is split.
        if (stream.keptBytes < m_limit) {
            stream.kept += piece;
            stream.keptBytes += utf8Length(piece);
        } else
            stream.dropped = true;
        if (m_onOutput) {
            // This runs inside a Qt slot, and an exception must not travel through Qt's signal
            // code. A failing callback therefore costs a log line, and the run goes on.
            try {
                m_onOutput(piece);
            } catch (const std::exception& e) {
                qCWarning(lcProcess) << "output callback failed:" << e.what();
            } catch (...) {
                qCWarning(lcProcess) << "output callback failed";
            }
        }
    }

    void onStarted()
    {
        // Counted from the moment the child runs, not from the call to start().
        m_timeout.start(m_timeoutMs);
        if (m_input) {
            // Written from QProcess's buffer as the pipe takes it; a child that closes its input
            // early only ends the writing (a write error, SIGPIPE being ignored).
            if (!m_input->isEmpty())
                m_process.write(*m_input);
            // The channel closes once the buffered bytes are written, which gives the child its
            // end of input. It is needed for empty input as well.
            m_process.closeWriteChannel();
            m_input.reset();
        }
    }

    void onError(QProcess::ProcessError error)
    {
        // After a crash QProcess still emits finished(), and read or write errors leave the child
        // running, so settling here would lose its output and code. After FailedToStart no
        // finished() follows, so that case must settle itself.
        if (error != QProcess::FailedToStart) {
            qCDebug(lcProcess) << m_process.program() << "reported" << error;
            return;
        }
        qCWarning(lcProcess) << "could not start" << m_process.program() << ":" << m_process.errorString();
        // A child's own exit codes run from 0 to 255, so -1 can't be mistaken for one.
        m_result.exitCode = -1;
        m_result.stderr = m_process.errorString();
        settle();
    }

    void onFinished(int exitCode, QProcess::ExitStatus status)
    {
        // QProcess has already read what the pipes held when the child ended. A grandchild
        // that keeps a pipe open is not waited for: its later output is not this run's.
        take(m_out, m_process.readAllStandardOutput());
        take(m_err, m_process.readAllStandardError());
        deliver(m_out, m_out.decoder.finish());
        deliver(m_err, m_err.decoder.finish());

        // After a crash exit QProcess reports the number of the signal that ended the child.
        m_result.exitCode = exitCode;
        m_result.stdout = std::move(m_out.kept);
        m_result.stderr = std::move(m_err.kept);
        m_result.stdoutBytes = std::move(m_out.raw);
        // In raw mode the flag speaks for the bytes. The text may differ, since its last piece can
        // cross the limit and the bytes can't.
        m_result.stdoutDropped = m_rawStdout ? m_out.rawDropped : m_out.dropped;
        m_result.stderrDropped = m_err.dropped;
        qCDebug(lcProcess).nospace() << m_process.program() << (status == QProcess::CrashExit ? " ended by signal " : " exited with ")
                                     << exitCode << (m_result.timedOut ? " after its time-out" : "");
        settle();
    }

    void onTimeout()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        qCInfo(lcProcess) << m_process.program() << "ran past its time-out of" << m_timeoutMs << "ms";
        // Stays set even when the child then ends by itself within the delay before the kill.
        m_result.timedOut = true;
        m_process.terminate();
        m_kill.start(killDelayMs);
    }

    void settle()
    {
        if (m_done)
            return;
        // Set before the signal, so whoever it wakes finds isDone() true and the result filled.
        // Stopping the timers keeps a late time-out from touching a run that has ended.
        m_done = true;
        m_timeout.stop();
        m_kill.stop();
        Q_EMIT settled();
    }

    // Declared first and so destroyed last, when the streams and timers are already gone; that is
    // why the destructor cuts its signals.
    QProcess m_process;
    QTimer m_timeout;
    QTimer m_kill;
    Stream m_out;
    Stream m_err;
    const qint64 m_limit;
    const ProcessRunner::OutputCallback m_onOutput;
    const bool m_rawStdout;
    std::optional<QByteArray> m_input;
    int m_timeoutMs = 0;
    bool m_done = false;
    ProcessRunner::Result m_result;
};

} // namespace

QString ProcessRunner::Result::combined() const
{
    if (stderr.isEmpty())
        return stdout;
    QString text = stdout;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return text + stderr;
}

QString ProcessRunner::searchPath()
{
    QString home = QDir::homePath();
    // A home of "/" becomes empty, so the entries below read /.local/bin and not //.local/bin. The
    // home folders come last, so a program there doesn't hide a system one of the same name.
    while (home.endsWith(QLatin1Char('/')))
        home.chop(1);
    const QStringList folders {
        QStringLiteral("/usr/local/bin"),
        QStringLiteral("/usr/bin"),
        QStringLiteral("/bin"),
        QStringLiteral("/usr/sbin"),
        QStringLiteral("/sbin"),
        QStringLiteral("/snap/bin"),
        home + QStringLiteral("/.local/bin"),
        home + QStringLiteral("/bin"),
    };
    return folders.join(QLatin1Char(':'));
}

// The parameters are taken by value because the coroutine outlives the call expression; references
// to temporaries would dangle after the first suspension.
QCoro::Task<ProcessRunner::Result> ProcessRunner::run(QString program, QStringList arguments,
    QMap<QString, QString> environment, std::optional<QByteArray> stdin, double timeout, qint64 maxOutput,
    OutputCallback onOutput, bool rawStdout)
{
    // QProcess and its timers need the main thread's event loop.
    co_await resumeOnMainThread();
    auto run = std::make_unique<ProcessRun>(maxOutput, std::move(onOutput), rawStdout);
    run->start(program, arguments, environment, std::move(stdin), timeout);
    // A start can fail inside start() itself; the signal is awaited only when it is still to come.
    if (!run->isDone())
        co_await qCoro(run.get(), &ProcessRun::settled);
    // Moves the result out, so it can be taken once.
    co_return run->takeResult();
}

} // namespace tmk

#include "ProcessRunner.moc"
