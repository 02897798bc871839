// Every known way around a read-only guard must be judged at least a write (destructive where
// the row says so). tests/support/verdicts_driver writes every verdict out for review.
#include "BypassRows.h"
#include "VerdictReport.h"

#include <gtest/gtest.h>

using namespace tmk;
using namespace tmk::test::bypass;

namespace {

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

TEST(BypassTables, TheReviewReportHasEveryVerdictAndNoneBelowItsFloor)
{
    const QString text = report();
    size_t sqlCells = 0;
    for (const SqlRow& row : sqlRows())
        sqlCells += row.dialects.size();
    // One line per row and dialect, plus two header lines per table.
    const qsizetype tableLines = text.count(QStringLiteral("\n|"));
    EXPECT_EQ(size_t(tableLines), sqlCells + shellRows().size() + redisRows().size() + 6);
    EXPECT_FALSE(text.contains(QStringLiteral("below its floor")));
}

} // namespace
