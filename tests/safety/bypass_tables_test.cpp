// Every known way around a read-only guard must be judged at least a write (destructive where
// the row says so). The verdicts also go to <build>/review/classifier-verdicts.md for review.
#include "BypassRows.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <gtest/gtest.h>

using namespace tmk;
using namespace tmk::test::bypass;

namespace {

const char* riskName(Risk risk)
{
    switch (risk) {
    case Risk::Read:
        return "read";
    case Risk::Write:
        return "write";
    case Risk::Destructive:
        return "destructive";
    }
    return "?";
}

std::string traceOf(const QString& text) { return text.toStdString(); }

void expectFloor(Risk least, Risk got, const QString& reason)
{
    EXPECT_GE(got, least) << reason.toStdString();
    if (least == Risk::Destructive) {
        EXPECT_EQ(got, Risk::Destructive) << reason.toStdString();
    }
    EXPECT_FALSE(reason.isEmpty());
}

TEST(BypassTables, SqlRowsAreAtLeastWrite)
{
    for (const SqlRow& row : sqlRows()) {
        for (SqlDialect d : row.dialects) {
            SCOPED_TRACE(traceOf(row.text) + " [" + dialectName(d) + "]");
            const SQLInspector::Inspection v = SQLInspector::inspect(row.text, d);
            expectFloor(row.least, v.risk(), v.reason);
            // Stacked statements are counted, so the database plug can refuse them.
            EXPECT_EQ(v.statementCount, row.verdict.statementCount);
        }
    }
}

TEST(BypassTables, ShellRowsAreAtLeastWrite)
{
    for (const ShellRow& row : shellRows()) {
        SCOPED_TRACE(traceOf(row.line));
        const ShellCommandRisk v = classifyShellCommand(row.line);
        expectFloor(row.least, v.risk, v.reason);
    }
}

TEST(BypassTables, RedisRowsAreAtLeastWrite)
{
    for (const RedisRow& row : redisRows()) {
        SCOPED_TRACE(traceOf(row.command));
        const RedisCommandRisk v = classifyRedisCommand(redisWords(row.command));
        expectFloor(row.least, v.risk, v.reason);
    }
}

// A table cell: line feeds shown as ⏎, pipes escaped, in a code span long enough for the
// backticks inside.
QString cell(const QString& text)
{
    QString shown = text;
    shown.replace(u'\n', QStringLiteral(u"\u23CE")).replace(u'|', QStringLiteral("\\|"));
    QString fence = QStringLiteral("`");
    while (shown.contains(fence))
        fence += u'`';
    const bool pad = shown.startsWith(u'`') || shown.endsWith(u'`') || fence.size() > 1;
    return fence + (pad ? QStringLiteral(" ") : QString()) + shown + (pad ? QStringLiteral(" ") : QString()) + fence;
}

QString plain(const QString& text)
{
    QString shown = text;
    return shown.replace(u'|', QStringLiteral("\\|"));
}

QString mark(Risk least, Risk got)
{
    return QString::fromLatin1(riskName(got)) + (got < least ? QStringLiteral(" **below its floor**") : QString());
}

QString report()
{
    QString out = QStringLiteral("# Classifier verdicts on known bypasses\n\n"
                                 "Each row must be judged at least the verdict in \"Must be\".\n");

    out += QStringLiteral("\n## SQL\n\n| Input | Dialect | Must be | Verdict | Keyword | Statements | Reason |\n"
                          "|---|---|---|---|---|---|---|\n");
    for (const SqlRow& row : sqlRows()) {
        for (SqlDialect d : row.dialects) {
            const SQLInspector::Inspection v = SQLInspector::inspect(row.text, d);
            out += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |\n")
                       .arg(cell(row.text), QString::fromLatin1(dialectName(d)),
                            QString::fromLatin1(riskName(row.least)), mark(row.least, v.risk()), plain(v.keyword),
                            QString::number(v.statementCount), plain(v.reason));
        }
    }

    out += QStringLiteral("\n## Shell\n\n| Input | Must be | Verdict | Reason |\n|---|---|---|---|\n");
    for (const ShellRow& row : shellRows()) {
        const ShellCommandRisk v = classifyShellCommand(row.line);
        out += QStringLiteral("| %1 | %2 | %3 | %4 |\n")
                   .arg(cell(row.line), QString::fromLatin1(riskName(row.least)), mark(row.least, v.risk),
                        plain(v.reason));
    }

    out += QStringLiteral("\n## Redis\n\n| Input | Must be | Verdict | Reason |\n|---|---|---|---|\n");
    for (const RedisRow& row : redisRows()) {
        const RedisCommandRisk v = classifyRedisCommand(redisWords(row.command));
        out += QStringLiteral("| %1 | %2 | %3 | %4 |\n")
                   .arg(cell(row.command), QString::fromLatin1(riskName(row.least)), mark(row.least, v.risk),
                        plain(v.reason));
    }
    return out;
}

TEST(BypassTables, WritesEveryVerdictForReview)
{
    const QString folder = QStringLiteral(TMK_BINARY_DIR "/review");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/classifier-verdicts.md");
    const QString text = report();
    {
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
    }

    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString back = QString::fromUtf8(written.readAll());
    EXPECT_EQ(back, text);
    size_t sqlCells = 0;
    for (const SqlRow& row : sqlRows())
        sqlCells += row.dialects.size();
    // One line per row and dialect, plus two header lines per table.
    const qsizetype tableLines = back.count(QStringLiteral("\n|"));
    EXPECT_EQ(size_t(tableLines), sqlCells + shellRows().size() + redisRows().size() + 6);
    EXPECT_FALSE(back.contains(QStringLiteral("below its floor")));
}

} // namespace
