/*
 * Checks how a name given by a tool's caller is turned into a saved connection, and how that
 * connection's password and tunnel are then obtained. Each test opens the fixture's store, saves
 * connections in it and runs the call through a helper that turns either the result or the
 * expected exception into one text. The texts are compared whole, so the wording of each failure
 * is part of what is tested. The password and tunnel calls are coroutines and are driven to their
 * end with QCoro::waitFor.
 */
#include "tools/ResolveConnection.h"

#include "state/StoreFixture.h"
#include "tools/ConnectionSecret.h"
#include "tools/ToolError.h"
#include "tools/TunnelOpener.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <vector>

using namespace tmk;

namespace {

// Adds saving and resolving helpers to the store fixture. The store is used directly by both, so a
// test calls open() before either of them.
class ResolveConnection : public test::StoreFixture {
protected:
    // Returns the connection as it was handed to the store. Tests use its id to delete it or to
    // file a secret under its keyring account.
    Connection save(const char* name, ConnectionKind kind, Tier tier, const char* region = "", bool favorite = false)
    {
        Connection c = Connection::make(QString::fromUtf8(name), kind);
        c.tier = tier;
        c.region = QString::fromUtf8(region);
        c.favorite = favorite;
        store->upsertConnection(c);
        return c;
    }

    // The text of the ToolError thrown, or "ok <name>" for a connection.
    QString outcome(const QString& target, const QSet<ConnectionKind>& kinds)
    {
        // ToolError is the one type caught here; another exception would escape and fail the test.
        try {
            return QStringLiteral("ok ") + resolveConnection(target, kinds, *store).name;
        } catch (const ToolError& error) {
            return error.description();
        }
    }

    // A QSet has no order of its own, yet the sentence expected below lists MySQL, Postgres,
    // SQLite, so the wording must not depend on how the set iterates.
    const QSet<ConnectionKind> sql{ConnectionKind::Mysql, ConnectionKind::Postgres, ConnectionKind::Sqlite};
};

TEST_F(ResolveConnection, WordsEachOutcome)
{
    // With an empty store the sentence speaks of the missing kinds and does not mention the target
    // at all.
    open();
    EXPECT_EQ(outcome("prod", sql),
              "There is no MySQL / Postgres / SQLite connection in Tandemark yet. Ask the user to add one in "
              "Tandemark > Connections.");
    EXPECT_EQ(outcome("anything", {ConnectionKind::Ssh}),
              "There is no SSH connection in Tandemark yet. Ask the user to add one in Tandemark > Connections.");

    // Two connections named "api" make that name ambiguous, and they differ in tier and region so
    // that the question can tell them apart. The favourite has the last name in the alphabet,
    // which shows that favourites outrank name order. The Redis row must stay out of the SQL
    // answers.
    save("api", ConnectionKind::Postgres, Tier::Dev);
    save("api", ConnectionKind::Mysql, Tier::Prod, "eu-west");
    save("zeta", ConnectionKind::Sqlite, Tier::Dev, "", true);
    save("cache", ConnectionKind::Redis, Tier::Prod);
    Connection gone = save("old-db", ConnectionKind::Postgres, Tier::Dev);
    store->deleteConnection(gone.id);

    struct Case {
        const char* target;
        QSet<ConnectionKind> kinds;
        QString expected;
    };
    // In the last row "cache" is saved, but no kind is allowed, so it counts as having no
    // connection. The empty list of kind names leaves the two spaces in the expected sentence.
    const std::vector<Case> cases = {
        {"api", sql, R"("api" could mean "api" (dev), "api" (prod, eu-west). Ask the user which one, then call again with its exact name.)"},
        // Favourites first, then by name; only the allowed kinds, never the deleted one.
        {"nothing here", sql, R"(No connection matches "nothing here". Available: "zeta", "api", "api".)"},
        {"old-db", sql, R"(No connection matches "old-db". Available: "zeta", "api", "api".)"},
        {"ZETA", sql, "ok zeta"},
        {"cache", {ConnectionKind::Redis}, "ok cache"},
        {"cache", {}, "There is no  connection in Tandemark yet. Ask the user to add one in Tandemark > Connections."},
    };
    for (const Case& row : cases)
        EXPECT_EQ(outcome(QString::fromUtf8(row.target), row.kinds), row.expected) << row.target;
}

TEST_F(ResolveConnection, KeepsTheSavedSpelling)
{
    open();
    save("Orders-DB", ConnectionKind::Postgres, Tier::Prod);
    // The match ignores case, but the name returned is the one in the store, not the one typed.
    EXPECT_EQ(resolveConnection(QStringLiteral("orders-db"), sql, *store).name, QStringLiteral("Orders-DB"));
}

// The secret, "none", or the failure's sentence. The task's own failure is caught inside the
// coroutine: QCoro's waitFor does not come back from a task that throws.
QCoro::Task<QString> secretOutcome(Connection connection)
{
    try {
        // An empty optional means that no password is stored, which is a normal outcome and not an
        // exception.
        const std::optional<QString> secret = co_await connectionSecret(connection);
        co_return secret ? *secret : QStringLiteral("none");
    } catch (const SecretUnavailable& error) {
        co_return error.text();
    }
}

// Gives the port as text, or the sentence of the TunnelError. The connections are taken by value,
// so they live in the coroutine's frame while it is suspended.
QCoro::Task<QString> tunnelOutcome(Connection target, Connection hop)
{
    try {
        const quint16 port = co_await TunnelOpener::none()->open(target, hop, QStringLiteral("10.0.0.5"), 5432);
        co_return QString::number(port);
    } catch (const TunnelError& error) {
        co_return error.text();
    }
}

TEST_F(ResolveConnection, ASecretIsFoundAbsentOrAnError)
{
    open();
    Connection db = save("orders", ConnectionKind::Postgres, Tier::Prod);
    // The secret is filed under this connection's account alone, so the second connection below,
    // of the same kind and tier, must find nothing.
    secrets->putItem(Keychain::connectionAccount(db.id), {QByteArray("s3cret"), false});
    EXPECT_EQ(QCoro::waitFor(secretOutcome(db)), QStringLiteral("s3cret"));

    Connection other = save("other", ConnectionKind::Postgres, Tier::Prod);
    EXPECT_EQ(QCoro::waitFor(secretOutcome(other)), QStringLiteral("none"));

    // A keyring that can't be read is not a connection without a password.
    Keychain::clearTable();
    // The same connection gave its password a moment ago. The table is cleared first so that this
    // lookup has to reach the failing backend.
    secrets->setLookupError(QStringLiteral("the keyring is locked"));
    EXPECT_EQ(QCoro::waitFor(secretOutcome(db)), QStringLiteral("Could not read the password of orders from your keyring."));
}

TEST_F(ResolveConnection, NoTunnelOpenerNamesBothConnections)
{
    open();
    Connection hop = save("bastion", ConnectionKind::Ssh, Tier::Prod);
    Connection db = save("orders", ConnectionKind::Postgres, Tier::Prod);
    // The sentence names the target first and the hop second; the host and port passed along do
    // not appear in it.
    EXPECT_EQ(QCoro::waitFor(tunnelOutcome(db, hop)),
              QStringLiteral("orders goes through the SSH connection bastion, which this build can't reach yet."));
}

} // namespace
