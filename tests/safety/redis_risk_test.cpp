/*
 * Pins down how Redis commands are rated by risk and which keys they are said to touch. Tables of
 * command lines are cut into words and passed to the classifier, then the risk and the exact
 * reason text are compared. Key extraction is checked against the rows of redisKeyRows() and one
 * hand-built word list.
 */
#include "BypassRows.h"
#include "RedisKeyRows.h"
#include "safety/RedisCommandRisk.h"

#include <gtest/gtest.h>

#include <vector>

using tmk::Risk;

namespace {

constexpr Risk R = Risk::Read;
constexpr Risk W = Risk::Write;
constexpr Risk D = Risk::Destructive;

// Decodes as UTF-8 so that a letter like ſ arrives as one character. Runs of spaces yield no empty
// words, and quotes are not interpreted, so a row cannot hold an argument containing a space.
QStringList words(const char* command)
{
    return QString::fromUtf8(command).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

TEST(RedisRisk, Classify)
{
    struct Row {
        const char* command;
        Risk risk;
        const char* reason;
    };
    // The reason repeats the command name in upper case: "set a 1" expects "SET changes data".
    // CONFIG and SCRIPT rows expect Destructive even with a subcommand that only looks things up.
    const std::vector<Row> rows{
        {"get a", R, "Reads only"},
        {"GeT a", R, "Reads only"},
        {"set a 1", W, "SET changes data"},
        {"config get maxmemory", D, "CONFIG removes data or changes the server"},
        {"SCRIPT EXISTS abc", D, "SCRIPT removes data or changes the server"},
        {"KEYS *", R, "Reads only"},
        {"CLIENT LIST", R, "Reads only"},
        {"CLIENT", R, "Reads only"},
        {"client getname", R, "Reads only"},
        {"CLIENT INFO", R, "Reads only"},
        {"SLOWLOG GET 10", R, "Reads only"},
        {"SLOWLOG LEN", R, "Reads only"},
        {"LATENCY LATEST", R, "Reads only"},
        {"LATENCY HISTORY command", R, "Reads only"},
        {"MEMORY USAGE k", R, "Reads only"},
        {"MEMORY STATS", R, "Reads only"},
        {"OBJECT ENCODING k", R, "Reads only"},
        {"XINFO STREAM s", R, "Reads only"},
        {"COMMAND DOCS get", R, "Reads only"},
        {"COMMAND GETKEYS set k v", R, "Reads only"},
        {"MEMORY", R, "Reads only"},
        {"", R, "Empty command"},
        // Servers fold ASCII letters only.
        {"ſet k v", W, "ſET changes data"},
        {"ſcan 0", W, "ſCAN changes data"},
    };
    for (const Row& row : rows) {
        // Names the row in a failure message; the EXPECT checks do not stop the loop, so later
        // rows still run.
        SCOPED_TRACE(row.command);
        const tmk::RedisCommandRisk v = tmk::classifyRedisCommand(words(row.command));
        EXPECT_EQ(v.risk, row.risk);
        EXPECT_EQ(v.reason.toStdString(), row.reason);
    }
    // Ways around read-only guards (shared with safety.bypass_tables).
    for (const tmk::test::bypass::RedisRow& row : tmk::test::bypass::redisRows()) {
        SCOPED_TRACE(row.command.toStdString());
        const tmk::RedisCommandRisk v = tmk::classifyRedisCommand(tmk::test::bypass::redisWords(row.command));
        EXPECT_EQ(v.risk, row.verdict.risk);
        EXPECT_EQ(v.reason.toStdString(), row.verdict.reason.toStdString());
    }
}

TEST(RedisRisk, KeysTouched)
{
    for (const tmk::test::RedisKeyRow& row : tmk::test::redisKeyRows()) {
        SCOPED_TRACE(row.command.toStdString());
        // List equality also checks order and repeats, not just which keys are present.
        EXPECT_EQ(tmk::redisKeysTouched(row.command.split(u' ', Qt::SkipEmptyParts)), row.keys);
    }
}

TEST(RedisRisk, KeysAreUsedExactlyAsWritten)
{
    // Built word by word because splitting on spaces would break "Key One" into two keys.
    const QStringList command{QStringLiteral("del"), QStringLiteral("Key One"), QStringLiteral("ſ"),
                              QStringLiteral("")};
    EXPECT_EQ(tmk::redisKeysTouched(command), (QStringList{QStringLiteral("Key One"), QStringLiteral("ſ"), QString()}));
}
