#pragma once

// What the web tests share: a Store whose saved connections decide which private hosts the
// web tools may open, an in-memory keyring for the search keys, and the fake resolver.
#include "ChildFixture.h"
#include "support/FakeHostResolver.h"
#include "support/QtPrint.h"
#include "support/TaskWait.h"

#include "platform/MemorySecretBackend.h"
#include "plugs/content/WebPlug.h"
#include "state/Connection.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "tools/ToolError.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tmk::test {

class WebFixture : public ::testing::Test {
protected:
    static Store::Options storeOptions(const QString& path)
    {
        Store::Options o;
        o.dataFolder = path;
        o.syncSwitch = [] { return std::optional<bool>(false); };
        return o;
    }

    void SetUp() override
    {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                 "ALL_PROXY", "NO_PROXY"})
            qunsetenv(name);
        Keychain::clearTable();
        Keychain::setBackend(secrets);
    }
    void TearDown() override
    {
        Keychain::clearTable();
        Keychain::setBackend(nullptr);
    }

    // A saved connection whose host text is as given.
    Connection saveConnection(const QString& host, const QString& name = QStringLiteral("web-fixtures"))
    {
        Connection c = Connection::make(name, ConnectionKind::Elasticsearch);
        c.host = host;
        store.upsertConnection(c);
        return c;
    }

    WebPlug::Options options()
    {
        WebPlug::Options o;
        o.store = &store;
        o.resolver = resolver;
        return o;
    }

    // The prepared call's run, or the error its prepare or run threw.
    Outcome<MCPToolResult> call(WebPlug& plug, const QString& tool, const QJsonObject& args)
    {
        auto whole = [](WebPlug& p, QString t, QJsonObject a) -> QCoro::Task<MCPToolResult> {
            Prepared prepared = co_await p.prepare(t, a, MCPClient{});
            RunOutput out = co_await prepared.run(ToolContext{});
            co_return out.result;
        };
        return await(whole(plug, tool, args));
    }
    Outcome<Prepared> prepare(WebPlug& plug, const QString& tool, const QJsonObject& args)
    {
        return await(plug.prepare(tool, args, MCPClient{}));
    }

    QTemporaryDir folder;
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    Store store{storeOptions(folder.path())};
    std::shared_ptr<FakeHostResolver> resolver = std::make_shared<FakeHostResolver>();
};

} // namespace tmk::test
