// The Redis classifier against a real server: the keys the server says a command writes are
// saved for undo, and the names judged read carry no write flag there.
#include "RedisKeyRows.h"
#include "safety/RedisCommandRisk.h"
#include "support/RedisServerFixture.h"

#include <QSet>

#include <gtest/gtest.h>

using tmk::test::RedisReply;

namespace {

using RedisServerCheck = tmk::test::RedisServerFixture;

QString text(const RedisReply& reply) { return QString::fromUtf8(reply.text); }

// Rows of the key table whose word counts the server rejects; they test the classifier's
// handling of short or odd commands, not what the server writes.
const QSet<QString> kMalformed{QStringLiteral("RENAME a b c"), QStringLiteral("RENAMENX a")};

TEST_F(RedisServerCheck, KeysTheServerWritesAreTouched)
{
    int checked = 0;
    int rowsWithKeys = 0;
    for (const tmk::test::RedisKeyRow& row : tmk::test::redisKeyRows()) {
        if (row.keys.isEmpty())
            continue;
        ++rowsWithKeys;
        SCOPED_TRACE(row.command.toStdString());
        const QStringList words = row.command.split(u' ', Qt::SkipEmptyParts);
        const std::optional<RedisReply> reply =
            redis.command(QStringList{QStringLiteral("COMMAND"), QStringLiteral("GETKEYSANDFLAGS")} + words);
        ASSERT_TRUE(reply.has_value()) << "no answer from the server";
        if (reply->isError()) {
            EXPECT_TRUE(kMalformed.contains(row.command)) << text(*reply).toStdString();
            continue;
        }
        EXPECT_FALSE(kMalformed.contains(row.command)) << "the server now takes this row";
        ASSERT_EQ(reply->type, RedisReply::Type::Array);
        const QStringList touched = tmk::redisKeysTouched(words);
        for (const RedisReply& key : reply->items) {
            ASSERT_EQ(key.items.size(), 2);
            QStringList flags;
            for (const RedisReply& flag : key.items[1].items)
                flags.append(text(flag));
            const bool written = flags.contains(u"OW") || flags.contains(u"RW") || flags.contains(u"RM");
            if (written) {
                EXPECT_TRUE(touched.contains(text(key.items[0])))
                    << text(key.items[0]).toStdString() << " flagged " << flags.join(u' ').toStdString();
            }
        }
        ++checked;
    }
    EXPECT_EQ(checked, rowsWithKeys - int(kMalformed.size()));
}

TEST_F(RedisServerCheck, ReadCommandsCarryNoWriteFlag)
{
    int known = 0;
    for (const QString& name : tmk::redisReadCommands()) {
        SCOPED_TRACE(name.toStdString());
        const std::optional<RedisReply> reply = redis.command({QStringLiteral("COMMAND"), QStringLiteral("INFO"), name});
        ASSERT_TRUE(reply.has_value()) << "no answer from the server";
        ASSERT_EQ(reply->type, RedisReply::Type::Array) << text(*reply).toStdString();
        ASSERT_EQ(reply->items.size(), 1);
        const RedisReply& info = reply->items[0];
        if (info.type == RedisReply::Type::Null) {
            // Only module commands (JSON.GET) may be missing from a plain server.
            EXPECT_TRUE(name.contains(u'.')) << "the server does not know it";
            continue;
        }
        ASSERT_EQ(info.type, RedisReply::Type::Array);
        ASSERT_GE(info.items.size(), 3);
        QStringList flags;
        for (const RedisReply& flag : info.items[2].items)
            flags.append(text(flag));
        EXPECT_FALSE(flags.contains(u"write")) << flags.join(u' ').toStdString();
        ++known;
    }
    EXPECT_GT(known, 0);
}

} // namespace
