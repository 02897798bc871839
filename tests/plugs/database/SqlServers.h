/*
 * Finds the test SQL servers through environment variables and builds endpoints and unique names
 * for them. A test should check sqlServersRunning() first, because the other helpers do not report
 * a missing variable: it turns into an empty string or port 0.
 */
#pragma once

// The PostgreSQL and MariaDB servers that tests/support/servers.sh starts for the run, and a
// database of the test's own on each.
#include "plugs/database/DBEndpoint.h"
#include "plugs/database/DBSession.h"

#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace tmk::test {

inline QString serverVariable(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable and an empty one look the same to callers.
    return value ? QString::fromUtf8(value) : QString();
}

// Fails the test when scripts/test did not start the servers.
inline bool sqlServersRunning()
{
    // One missing port is enough to fail, even for a test that needs just one server.
    if (serverVariable("TMK_TEST_PG_PORT").isEmpty() || serverVariable("TMK_TEST_MYSQL_PORT").isEmpty() ||
        serverVariable("TMK_TEST_PG_PLAIN_PORT").isEmpty() || serverVariable("TMK_TEST_MYSQL_PLAIN_PORT").isEmpty()) {
        ADD_FAILURE() << "the test servers are not running: run the tests through scripts/test";
        return false;
    }
    return true;
}

inline QString testCA()
{
    return serverVariable("TMK_TEST_SQL_CA");
}

inline QString freshName(const char* prefix)
{
    // Keeps 12 of the 32 hex digits, so "db_" gives a name of 15 characters.
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

inline DBEndpoint serverEndpoint(ConnectionKind kind, const QString& database, const QString& user = {},
                                 std::optional<QString> password = std::nullopt)
{
    DBEndpoint endpoint;
    // A new id per call keeps two endpoints on the same server distinct.
    endpoint.id = QUuid::createUuid();
    endpoint.kind = kind;
    endpoint.label = QStringLiteral("test");
    endpoint.host = QStringLiteral("127.0.0.1");
    const bool pg = kind == ConnectionKind::Postgres;
    endpoint.port = serverVariable(pg ? "TMK_TEST_PG_PORT" : "TMK_TEST_MYSQL_PORT").toLongLong();
    // An empty user means the server's usual administrator, postgres or root.
    endpoint.username = user.isEmpty() ? (pg ? QStringLiteral("postgres") : QStringLiteral("root")) : user;
    endpoint.password = std::move(password);
    endpoint.database = database;
    endpoint.signature = QStringLiteral("sig");
    return endpoint;
}

} // namespace tmk::test
