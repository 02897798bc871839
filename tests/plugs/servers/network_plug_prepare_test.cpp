// The network plug's checks of its arguments, and what it would run. Nothing runs here.
#include "plugs/servers/NetworkPlug.h"

#include "support/QtPrint.h"
#include "support/TaskWait.h"
#include "tools/ToolError.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace tmk;

// Checks the plug's static functions, which turn arguments into a plan and program output into the
// final text, without starting a program or opening a connection. Each test is a table of inputs
// and exact results; a failing row is identified by its arguments as one line of JSON or by
// another of its values. Refusals arrive as ToolError and are compared by their text. Host names
// are also sent through prepare, to show that a bad one is stopped before there is anything to
// run.
std::string show(const QJsonObject& args)
{
    return QJsonDocument(args).toJson(QJsonDocument::Compact).toStdString();
}

// Gives "no error" when the plan is accepted, so a refusal that fails to come shows up as a plain
// mismatch.
QString planError(const QString& tool, const QJsonObject& args)
{
    try {
        NetworkPlug::plan(tool, args);
    } catch (const ToolError& e) {
        return e.description();
    }
    return "no error";
}

TEST(NetworkPlugPrepare, ArgumentsBecomeTheProgramsWordsTitleAndInput)
{
    struct Row {
        QString tool;
        QJsonObject args;
        QString program;
        QStringList arguments;
        QString title;
        QString input;
    };
    // Ping counts are held between 1 and 20, so 0 becomes 1 and 50 becomes 20, and a missing count
    // means 4. An empty server counts as none, record types are put in uppercase, and a port may
    // come as a string of digits. The port and HTTP checks have an empty program because they
    // start no child process.
    const QList<Row> rows{
        {"net_dns", {{"name", "example.com"}}, "/usr/bin/dig", {"+noall", "+answer", "example.com", "A"}, "DNS A example.com", "example.com"},
        {"net_dns", {{"name", "example.com"}, {"type", "mx"}, {"server", ""}}, "/usr/bin/dig", {"+noall", "+answer", "example.com", "MX"},
         "DNS MX example.com", "example.com"},
        {"net_dns", {{"name", "example.com"}, {"server", "1.1.1.1"}}, "/usr/bin/dig", {"@1.1.1.1", "+noall", "+answer", "example.com", "A"},
         "DNS A example.com", "example.com"},
        {"net_ping", {{"host", "::1"}}, "/usr/bin/ping", {"-c", "4", "-w", "20", "::1"}, "Ping ::1", "::1"},
        {"net_ping", {{"host", "h"}, {"count", 0}}, "/usr/bin/ping", {"-c", "1", "-w", "20", "h"}, "Ping h", "h"},
        {"net_ping", {{"host", "h"}, {"count", 50}}, "/usr/bin/ping", {"-c", "20", "-w", "20", "h"}, "Ping h", "h"},
        {"net_ssl", {{"host", "example.com"}}, "/usr/bin/openssl", {"s_client", "-servername", "example.com", "-connect", "example.com:443"},
         "Certificate of example.com", "example.com"},
        {"net_whois", {{"domain", "example.com"}}, "/usr/bin/whois", {"example.com"}, "WHOIS example.com", "example.com"},
        {"net_port", {{"host", "127.0.0.1"}, {"port", "5432"}}, "", {}, "Port 5432 on 127.0.0.1", "127.0.0.1:5432"},
        {"net_http", {{"url", "https://example.com/a?b"}}, "", {}, "Check example.com", "https://example.com/a?b"},
    };
    for (const Row& row : rows) {
        const NetworkPlug::Plan plan = NetworkPlug::plan(row.tool, row.args);
        EXPECT_EQ(plan.program, row.program) << show(row.args);
        EXPECT_EQ(plan.arguments, row.arguments) << show(row.args);
        EXPECT_EQ(plan.title, row.title) << show(row.args);
        EXPECT_EQ(plan.input, row.input) << show(row.args);
    }
    EXPECT_EQ(NetworkPlug::plan("net_http", {{"url", "http://x"}, {"method", "head"}}).method, "HEAD");
    // A method other than HEAD falls back to GET without an error, so a post is never planned as
    // one.
    EXPECT_EQ(NetworkPlug::plan("net_http", {{"url", "http://x"}, {"method", "post"}}).method, "GET");
    EXPECT_EQ(NetworkPlug::plan("net_http", {{"url", "http://x"}}).method, "GET");
}

TEST(NetworkPlugPrepare, RefusalsNameWhatIsWrong)
{
    struct Row {
        QString tool;
        QJsonObject args;
        QString error;
    };
    const QList<Row> rows{
        {"net_dns", {{"name", "example.com"}, {"type", "SPF"}}, "Unknown record type SPF."},
        {"net_dns", {}, "Missing argument \"name\"."},
        {"net_port", {{"host", "h"}}, "Missing argument \"port\"."},
        {"net_port", {{"host", "h"}, {"port", "x"}}, "Missing argument \"port\"."},
        {"net_port", {{"host", "h"}, {"port", 0}}, "0 is not a TCP port (1 to 65535)."},
        {"net_port", {{"host", "h"}, {"port", 70000}}, "70000 is not a TCP port (1 to 65535)."},
        {"net_http", {{"url", "ftp://x"}}, "Not an http(s) URL."},
        {"net_http", {{"url", "HTTP://x"}}, "Not an http(s) URL."},
        {"net_http", {{"url", "not a url"}}, "Not an http(s) URL."},
        {"net_dns", {{"name", "example.com"}, {"server", "-f.bash_history"}}, "\"-f.bash_history\" is not a valid host name."},
        {"net_nope", {}, "Unknown tool net_nope."},
    };
    for (const Row& row : rows)
        EXPECT_EQ(planError(row.tool, row.args), row.error) << show(row.args);
}

TEST(NetworkPlugPrepare, HostNamesAreCheckedBeforeAnythingStarts)
{
    // Accepted names come back unchanged; the underscore is needed for records such as _dmarc, and
    // an IPv6 address may stand in brackets.
    for (const QString good : {"example.com", "_dmarc.example.com", "127.0.0.1", "::1", "[::1]"})
        EXPECT_EQ(NetworkPlug::validateHostName(good), good);
    NetworkPlug plug;
    // A leading dash is refused because the name becomes a word on a program's command line, where
    // it would be read as an option.
    for (const QString bad : {"a;b", "a b", "\u00e9.com", "-f.bash_history"}) {
        const QString expected = "\"" + bad + "\" is not a valid host name.";
        for (const QString tool : {"net_dns", "net_port", "net_ssl", "net_whois", "net_ping"}) {
            // The bad name stands under every key that the tools read it from, so one object
            // serves all five. The port is valid, so the error can only be about the name.
            const QJsonObject args{{"name", bad}, {"host", bad}, {"domain", bad}, {"port", 80}};
            QString error = "no error";
            try {
                test::waitForTask(plug.prepare(tool, args, MCPClient{}));
            } catch (const ToolError& e) {
                error = e.description();
            }
            EXPECT_EQ(error, expected) << tool.toStdString();
        }
    }
}

TEST(NetworkPlugPrepare, CertificateDatesGiveTheDaysLeft)
{
    const QDateTime now(QDate(2026, 12, 31), QTime(10, 37, 38), Qt::UTC);
    const QString head = "subject=CN = localhost\nissuer=CN = localhost\nnotBefore=Dec 31 10:37:38 2026 GMT\n";
    struct Row {
        QString notAfterLine;
        QString daysLine; // empty: the output comes back unchanged
    };
    // Only whole days count, cut towards zero: one second short of five days gives 4, and 11 days
    // and 37 minutes past the end gives -11, not -12. Without a date that can be read, no line is
    // added.
    const QList<Row> rows{
        {"notAfter=Jan  5 10:37:38 2027 GMT\n", "Days left: 5\n"},
        {"notAfter=Jan  5 10:37:37 2027 GMT\n", "Days left: 4\n"},
        {"notAfter=Dec 20 10:00:00 2026 GMT\n", "Days left: -11\n"},
        {"", ""},
        {"notAfter=Jan 5 garbled 2027 GMT\n", ""},
    };
    for (const Row& row : rows) {
        const QString output = head + row.notAfterLine;
        EXPECT_EQ(NetworkPlug::certificateText(output, now), output + row.daysLine) << row.notAfterLine.toStdString();
    }
}

TEST(NetworkPlugPrepare, WhoisKeepsEightyLinesAndSaysWhenItGotNothing)
{
    QString many;
    // Each round adds three lines to be dropped (two comments and one of mere whitespace) and one
    // to be kept, so 100 lines are left for the limit of 80.
    for (int i = 0; i < 100; ++i)
        many += "% comment\n# note\n  \t\nline " + QString::number(i) + "\n";
    const QString kept = NetworkPlug::whoisText(many, {}, 0, "d.test");
    // 80 lines joined without a newline at the end have 79 newlines between them.
    EXPECT_EQ(kept.count('\n'), 79);
    EXPECT_TRUE(kept.startsWith("line 0\nline 1\n"));
    EXPECT_TRUE(kept.endsWith("line 79"));
    // The second limit is on characters: 200 + 1 + 7000 = 7201 are cut to 6000, although there are
    // only two lines.
    EXPECT_EQ(NetworkPlug::whoisText(QString(200, 'x') + "\n" + QString(7000, 'y'), {}, 0, "d").size(), 6000);
    // The reason is the last line of the error output, not the first.
    EXPECT_EQ(NetworkPlug::whoisText("% only\n", "first\nconnect: Connection refused\n", 1, "d.test"),
              "No WHOIS answer for d.test (connect: Connection refused).");
    EXPECT_EQ(NetworkPlug::whoisText("", "", 2, "d.test"), "No WHOIS answer for d.test.");
    // The third argument decides between failure and silence: with 0 an empty output stays empty,
    // while 2 gives the sentence above.
    EXPECT_EQ(NetworkPlug::whoisText("", "", 0, "d.test"), "");
}

TEST(NetworkPlugPrepare, EachSocketErrorHasItsText)
{
    struct Row {
        QAbstractSocket::SocketError error;
        QString start;
    };
    // The first two errors mean that the host itself answered, so the port is closed. With the
    // others no such answer is known, and the text says the host can't be reached.
    const QList<Row> rows{
        {QAbstractSocket::ConnectionRefusedError, "Closed: "},
        {QAbstractSocket::RemoteHostClosedError, "Closed: "},
        {QAbstractSocket::HostNotFoundError, "Not reachable: "},
        {QAbstractSocket::NetworkError, "Not reachable: "},
        {QAbstractSocket::TemporaryError, "Not reachable: "},
    };
    for (const Row& row : rows)
        EXPECT_EQ(NetworkPlug::portErrorText("h", 1, row.error, "why"), row.start + "h:1 (why).") << int(row.error);
}

} // namespace
