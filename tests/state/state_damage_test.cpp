// One damaged record in the state file costs only itself: every other record of every list
// loads, the file as it was is kept aside byte for byte, the log names where the damage is but
// never what it holds, and the next start and the next save keep the good records.
#include "StoreFixture.h"

#include "platform/Json.h"
#include "state/RecordList.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace {

using tmk::ClientSettings;
using tmk::Connection;
using tmk::SafetyRule;
using tmk::VaultItem;

class StateDamage : public tmk::test::StoreFixture {};

template <typename T>
QList<QUuid> idsOf(const QList<T>& records)
{
    QList<QUuid> ids;
    for (const T& record : records)
        ids.append(record.id);
    return ids;
}

QStringList keysOf(const QList<ClientSettings>& clients)
{
    QStringList keys;
    for (const ClientSettings& c : clients)
        keys.append(c.key);
    return keys;
}

TEST_F(StateDamage, OneBadRecordCostsOnlyItself)
{
    QList<Connection> connections;
    for (const char* name : {"orders", "billing", "cache"})
        connections.append(Connection::make(QString::fromUtf8(name), tmk::ConnectionKind::Postgres));
    VaultItem item;
    item.name = QStringLiteral("deploy key");
    SafetyRule rule;
    rule.tool = QStringLiteral("db_query");
    ClientSettings client;
    client.key = QStringLiteral("/usr/bin/cursor");
    client.name = QStringLiteral("Cursor");
    const QList<VaultItem> vault{item};
    const QList<SafetyRule> rules{rule};
    const QList<ClientSettings> clients{client};

    struct Case {
        const char* list;
        QJsonObject bad;
        QString key;    // the key inside the record that does not decode
        QString secret; // a value the log and the notice must never show
    };
    const std::vector<Case> cases = {
        {"connections", QJsonObject{{"name", "old-db"}, {"port", "5432"}, {"notes", "pw hunter2"}}, "port", "hunter2"},
        {"vault", QJsonObject{{"id", "not-an-id-s3cr3t"}, {"name", "prod token"}}, "id", "s3cr3t"},
        {"rules", QJsonObject{{"action", "explode-x9"}, {"note", "keep out"}}, "action", "explode-x9"},
        {"clients", QJsonObject{{"key", "/opt/agent"}, {"mode", "godmode-q7"}}, "mode", "godmode-q7"},
    };
    const QString kept = statePath() + QStringLiteral(".unreadable-20260301T120000Z");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        QDir(folder()).removeRecursively();
        QJsonObject file{{"connections", arrayOf(connections)}, {"vault", arrayOf(vault)}, {"rules", arrayOf(rules)},
                         {"clients", arrayOf(clients)}, {"paused", true}};
        QJsonArray damaged = file.value(QLatin1StringView(c.list)).toArray();
        damaged.insert(1, c.bad);
        file.insert(QLatin1StringView(c.list), damaged);
        const QByteArray original = *tmk::json::writeCompact(file);
        writeState(original);

        tmk::test::LogCapture log("tmk.state");
        {
            tmk::Store& s = open();
            EXPECT_EQ(idsOf(s.allConnections()), idsOf(connections));
            EXPECT_EQ(idsOf(s.allVaultItems()), idsOf(vault));
            EXPECT_EQ(idsOf(s.allRules()), idsOf(rules));
            EXPECT_EQ(keysOf(s.allClients()), keysOf(clients));
            EXPECT_TRUE(s.paused()) << "the settings load too";
            EXPECT_TRUE(s.loadProblem().contains(kept)) << s.loadProblem().toStdString();
            EXPECT_FALSE(s.loadProblem().contains(c.secret));
        }
        EXPECT_EQ(readFile(kept), original);

        const QString where = QStringLiteral("%1[1]").arg(QLatin1StringView(c.list));
        const QStringList lines = log.lines();
        EXPECT_EQ(lines.filter(where).size(), 1) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.filter(where).join(QString()).contains(QLatin1Char('"') + c.key + QLatin1Char('"')), true)
            << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.filter(c.secret).isEmpty()) << lines.join('\n').toStdString();

        // The next start has the good records and nothing to complain about; so has the one after
        // a save.
        for (const char* step : {"restart", "save, then restart"}) {
            SCOPED_TRACE(step);
            tmk::Store& again = open();
            EXPECT_TRUE(again.loadProblem().isEmpty()) << again.loadProblem().toStdString();
            EXPECT_EQ(idsOf(again.allConnections()), idsOf(connections));
            EXPECT_EQ(idsOf(again.allVaultItems()), idsOf(vault));
            EXPECT_EQ(idsOf(again.allRules()), idsOf(rules));
            EXPECT_EQ(keysOf(again.allClients()), keysOf(clients));
            EXPECT_TRUE(again.paused());
            again.setDefaultRowLimit(250);
        }
        EXPECT_EQ(open().defaultRowLimit(), 250);
        EXPECT_EQ(readFile(kept), original);
        EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("state.json*")}, QDir::Files).size(), 2);
    }
}

} // namespace
