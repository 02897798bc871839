/*
 * Tests the plug that offers other MCP servers' tools under prefixed names, running real child
 * processes against a real store. A test saves servers with add() or update(), builds the plug,
 * and awaits restart(), which starts the children and lists their tools. Calls then go through
 * prepare() and run(), and the results, the plug's errors and the child's log show what happened.
 * The store is the shared state: changing it takes effect partly at once and partly at the next
 * re-sync. Shutdown must be awaited before the store is torn down.
 */
#include "plugs/content/ProxyPlug.h"

#include "ChildFixture.h"
#include "platform/Json.h"
#include "state/StoreFixture.h"

#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace tmk;
using tmk::test::await;
using tmk::test::awaitVoid;

namespace {

ProxyServer named(const QString& name, bool trusted = false)
{
    ProxyServer server;
    server.name = name;
    server.trustReadOnlyHints = trusted;
    return server;
}

TEST(ProxyToolSpec, Table)
{
    // Holds all the fields toolSpec() reads, so the checks below can follow each one into the
    // spec.
    const QJsonObject full{{"name", "list_issues"},
                           {"title", "List issues"},
                           {"description", "Lists the issues"},
                           {"inputSchema", QJsonObject{{"type", "object"},
                                                       {"properties", QJsonObject{{"repo", QJsonObject{{"type", "string"}}}}},
                                                       {"required", QJsonArray{"repo"}}}},
                           {"annotations", QJsonObject{{"readOnlyHint", true}, {"destructiveHint", false}}}};
    const std::optional<ToolSpec> spec = ProxyPlug::toolSpec(full, named("My GitHub!"));
    ASSERT_TRUE(spec);
    // The server's prefix and the tool's own name are joined by two underscores, while the title
    // and summary keep the server name as the user typed it.
    EXPECT_EQ(spec->name, "my_github__list_issues");
    EXPECT_EQ(spec->title, "My GitHub!: List issues");
    EXPECT_EQ(spec->summary, "[My GitHub!, through Tandemark] Lists the issues");
    EXPECT_EQ(spec->properties, full["inputSchema"].toObject()["properties"].toObject());
    EXPECT_EQ(spec->required, QStringList{"repo"});
    EXPECT_FALSE(spec->hot);
    EXPECT_EQ(spec->plug, "proxy");
    EXPECT_FALSE(spec->readOnly) << "an untrusted server's read-only claim is not passed on";
    EXPECT_TRUE(ProxyPlug::toolSpec(full, named("My GitHub!", true))->readOnly);

    // A tool whose name is not a string can't be called, so it yields no spec at all.
    EXPECT_EQ(ProxyPlug::toolSpec(QJsonObject{{"name", 7}}, named("S")), std::nullopt);
    // With nothing but a name, the title falls back on that name, and the summary is just the
    // bracketed origin with its trailing space.
    const std::optional<ToolSpec> bare = ProxyPlug::toolSpec(QJsonObject{{"name", "x"}}, named("S"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->title, "S: x");
    EXPECT_EQ(bare->summary, "[S, through Tandemark] ");
    EXPECT_TRUE(bare->properties.isEmpty());
    EXPECT_TRUE(bare->required.isEmpty());
    const QJsonObject mixed{{"name", "x"}, {"inputSchema", QJsonObject{{"required", QJsonArray{"a", 1}}}}};
    EXPECT_TRUE(ProxyPlug::toolSpec(mixed, named("S"))->required.isEmpty()) << "a non-string drops the whole list";
}

class ProxyPlugTest : public test::StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        open();
    }
    ProxyPlug::Options options() const
    {
        // The plug gets a plain pointer to the fixture's store, so it must be gone before the
        // store is.
        ProxyPlug::Options o;
        o.store = store.get();
        o.childrenFile = children.filePath("proxy-children.json");
        return o;
    }
    // Saves a server that runs the test child and returns the copy, whose id later ties update(),
    // restartServer() and errors() to it.
    ProxyServer add(const QString& name, QStringList arguments, const QString& log = {})
    {
        ProxyServer s = child.server(name, std::move(arguments));
        // The child's last argument is its log path. Replacing it gives a server a log of its own,
        // so calls to several children can be told apart.
        if (!log.isEmpty())
            s.args.last() = log;
        store->updateProxyServers([&](QList<ProxyServer>& list) { list.append(s); });
        return s;
    }
    // Replaces the saved server with the same id; an unknown id changes nothing. This touches the
    // store alone, so a running child keeps its old arguments until a restart.
    void update(const ProxyServer& changed)
    {
        store->updateProxyServers([&](QList<ProxyServer>& list) {
            for (ProxyServer& s : list) {
                if (s.id == changed.id)
                    s = changed;
            }
        });
    }
    QStringList toolNames(const ProxyPlug& plug) const
    {
        QStringList names;
        for (const ToolSpec& spec : plug.tools())
            names.append(spec.name);
        return names;
    }
    // Prepares and runs one call; the reply, or the failure's text.
    MCPToolResult call(ProxyPlug& plug, const QString& tool, QJsonObject arguments = {})
    {
        auto prepared = await(plug.prepare(tool, arguments, MCPClient{}));
        // The "prepare: " and "run: " prefixes let a test see which of the two stages failed.
        if (!prepared.value)
            return MCPToolResult::error("prepare: " + prepared.error);
        auto output = await(prepared.value->run(ToolContext{}));
        if (!output.value)
            return MCPToolResult::error("run: " + output.error);
        return output.value->result;
    }
    // Builds the plug without listing any tools; tests that need them await restart() next.
    ProxyPlug& makePlug()
    {
        plug = std::make_unique<ProxyPlug>(options());
        return *plug;
    }
    void TearDown() override
    {
        // Every child ends before the next test: its groups are awaited, never left behind.
        if (plug)
            awaitVoid(plug->shutdown());
        // The plug goes before the base class tears down the store it points to.
        plug.reset();
        StoreFixture::TearDown();
    }
    // ChildFixture is a test fixture itself, so it needs a TestBody before it can be made as a
    // member. gtest doesn't run it, and the body stays empty.
    struct Child : test::ChildFixture {
        void TestBody() override {}
    } child;
    QTemporaryDir children;
    std::unique_ptr<ProxyPlug> plug;
};

TEST_F(ProxyPlugTest, RiskFollowsTheHintsOnlyAsFarAsTheServerIsTrusted)
{
    // Both servers run the same child with the same hints, so trust is the one thing that differs
    // between them.
    ProxyServer untrusted = add("Plain", {"--hinted"});
    ProxyServer trusted = add("Trusted", {"--hinted"});
    trusted.trustReadOnlyHints = true;
    update(trusted);
    ProxyPlug& plug = makePlug();
    ASSERT_EQ(awaitVoid(plug.restart()), QString());

    struct Case {
        QString tool;
        Risk risk;
        QString reason;
    };
    const QString readOnly = "The server marks this as read-only (you trust its labels)";
    const QString destructive = "The server marks this as destructive";
    const QString change = "May change something";
    // A destructive hint counts from any server, since believing it only adds caution. A read-only
    // hint needs trust: "plain__readonly" is a Write, "trusted__readonly" a Read. Where a tool
    // claims both, trust decides: "trusted__both" is a Read, "plain__both" Destructive. With no
    // hints the risk is Write.
    const std::vector<Case> cases = {
        {"trusted__both", Risk::Read, readOnly},
        {"trusted__readonly", Risk::Read, readOnly},
        {"plain__both", Risk::Destructive, destructive},
        {"plain__readonly", Risk::Write, change},
        {"plain__destructive", Risk::Destructive, destructive},
        {"trusted__destructive", Risk::Destructive, destructive},
        {"plain__plain", Risk::Write, change},
        {"trusted__plain", Risk::Write, change},
    };
    for (const Case& row : cases) {
        auto prepared = await(plug.prepare(row.tool, {}, MCPClient{}));
        ASSERT_TRUE(prepared.value) << row.tool.toStdString() << prepared.error.toStdString();
        EXPECT_EQ(prepared.value->risk, row.risk) << row.tool.toStdString();
        EXPECT_EQ(prepared.value->reason, row.reason) << row.tool.toStdString();
    }
}

TEST_F(ProxyPlugTest, PreparedCallsSayWhatWillRun)
{
    ProxyServer s = add("Test child", {});
    // The tier is set apart from the Dev of imported servers, so the check below proves it comes
    // from the saved server.
    s.tier = Tier::Prod;
    update(s);
    ProxyPlug& plug = makePlug();
    ASSERT_EQ(awaitVoid(plug.restart()), QString());
    auto prepared = await(plug.prepare("test_child__write", {{"text", "a/b"}, {"b", 1}}, MCPClient{}));
    ASSERT_TRUE(prepared.value) << prepared.error.toStdString();
    EXPECT_EQ(prepared.value->title, "Test child: write");
    // QJsonObject keeps its keys sorted, so "b" comes before "text" whatever order the caller
    // used, and the slash stays unescaped.
    EXPECT_EQ(prepared.value->input, "{\n  \"b\" : 1,\n  \"text\" : \"a/b\"\n}");
    EXPECT_EQ(prepared.value->connection, std::nullopt);
    EXPECT_EQ(prepared.value->tier, Tier::Prod);
    EXPECT_EQ(prepared.value->targetName, "Test child");
    EXPECT_FALSE(prepared.value->snapshot);
    const auto preview = await(prepared.value->preview());
    // Two levels are checked before the preview is read: that making it succeeded, and that there
    // is one.
    ASSERT_TRUE(preview.value && *preview.value);
    EXPECT_EQ((*preview.value)->summary, QStringLiteral("Test child \u00b7 write"));
    EXPECT_EQ((*preview.value)->note, QStringLiteral("Changes made by other servers can't be undone by Tandemark."));
    EXPECT_EQ(await(plug.prepare("test_child__nothing", {}, MCPClient{})).error, "Unknown tool test_child__nothing.");
}

TEST_F(ProxyPlugTest, ResultsTakeTextImagesStructureAndErrorsFromTheChild)
{
    add("Kid", {});
    ProxyPlug& plug = makePlug();
    ASSERT_EQ(awaitVoid(plug.restart()), QString());
    // Compares the whole result, so a text reply must not bring images or structure along.
    EXPECT_EQ(call(plug, "kid__echo", {{"message", "hi there"}}), MCPToolResult::ok("hi there"));
    const MCPToolResult image = call(plug, "kid__image");
    // A reply without text gets a placeholder instead of an empty string.
    EXPECT_EQ(image.text, "(no text)");
    ASSERT_EQ(image.images.size(), 1);
    EXPECT_EQ(image.images[0].mime, "image/png");
    // A failure reported by the tool is still a completed call: it comes back as a result marked
    // as an error, with the child's own text and no "run: " in front.
    const MCPToolResult failed = call(plug, "kid__fail");
    EXPECT_TRUE(failed.isError);
    EXPECT_EQ(failed.text, "it failed");
    // The child answers with a variable from its environment, both as text and as the structured
    // "value", so one call covers both ways back.
    const MCPToolResult env = call(plug, "kid__env", {{"name", "TMK_TEST_TAG"}});
    EXPECT_EQ(env.text, child.tag);
    ASSERT_TRUE(env.structured);
    EXPECT_EQ(env.structured->value("value").toString(), child.tag);
}

TEST_F(ProxyPlugTest, CollidingPrefixesGoToTheServerTheToolCameFrom)
{
    // Separate logs show which child a call really went to; the replies alone would look the same.
    const QString firstLog = child.dir.filePath("first.log");
    const QString secondLog = child.dir.filePath("second.log");
    // Both names become the prefix "github". The one saved first owns the tool, so its log gets
    // the call and the other's gets none.
    add("GitHub", {}, firstLog);
    add("github", {}, secondLog);
    add("A", {}, child.dir.filePath("a.log"));
    // Two spaces give the prefix "a__b", so "a__b__echo" could also be split into "a" and
    // "b__echo". The tool must be looked up by where it was listed, not by cutting the name at the
    // first "__".
    add("A  B", {}, child.dir.filePath("ab.log"));
    ProxyPlug& plug = makePlug();
    ASSERT_EQ(awaitVoid(plug.restart()), QString());
    EXPECT_EQ(toolNames(plug).filter("github__echo").size(), 1) << "listed once";
    EXPECT_EQ(call(plug, "github__echo", {{"message", "x"}}).text, "x");
    // Counts the requests in a child's log by their JSON method name.
    const auto calls = [](const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).count("\"tools/call\"");
    };
    EXPECT_EQ(calls(firstLog), 1);
    EXPECT_EQ(calls(secondLog), 0);

    // "a__b__echo" is only "A  B"'s "echo"; "A" has no tool "b__echo".
    EXPECT_EQ(call(plug, "a__b__echo", {{"message", "y"}}).text, "y");
    EXPECT_EQ(calls(child.dir.filePath("ab.log")), 1);
    EXPECT_EQ(calls(child.dir.filePath("a.log")), 0);
}

TEST_F(ProxyPlugTest, ReSyncFollowsTheSavedServers)
{
    ProxyServer s = add("Kid", {});
    ProxyPlug& plug = makePlug();
    ASSERT_EQ(awaitVoid(plug.restart()), QString());
    ASSERT_EQ(plug.tools().size(), 6);

    // A failed listing keeps the old list and publishes why; a later success clears it.
    ProxyServer broken = s;
    // Prepended in reverse, so the arguments begin "--error tools/list" and the log path stays
    // last.
    broken.args.prepend("tools/list");
    broken.args.prepend("--error");
    update(broken);
    // The restart itself reports no failure; a listing that went wrong shows in errors() under the
    // server's id.
    ASSERT_EQ(awaitVoid(plug.restartServer(s.id)), QString());
    EXPECT_EQ(plug.tools().size(), 6);
    EXPECT_EQ(plug.errors().value(s.id), "Error from Kid.");
    update(s);
    ASSERT_EQ(awaitVoid(plug.restartServer(s.id)), QString());
    EXPECT_FALSE(plug.errors().contains(s.id));

    // Switched off: nothing offered at once; the next re-sync ends its child and drops the list.
    auto prepared = await(plug.prepare("kid__echo", {{"message", "late"}}, MCPClient{}));
    // This call is prepared while the server is still on and run after it is off, so the refusal
    // has to come from a check made in run().
    ASSERT_TRUE(prepared.value);
    ProxyServer off = s;
    off.enabled = false;
    update(off);
    // No restart has happened yet: tools() and prepare() already follow the saved switch.
    EXPECT_TRUE(plug.tools().isEmpty());
    EXPECT_EQ(await(plug.prepare("kid__echo", {}, MCPClient{})).error, "Unknown tool kid__echo.");
    const auto refused = await(prepared.value->run(ToolContext{}));
    EXPECT_EQ(refused.error, "Kid was switched off or changed in Tandemark, so the call was not sent.");
    ASSERT_EQ(awaitVoid(plug.restart()), QString());
    EXPECT_FALSE(plug.cached().contains(s.id));
    // A child's exit is not immediate, so the check polls for up to ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.tagged().isEmpty(); }, 10000));
    // The argument "late" would appear in the child's log if the request had been sent.
    EXPECT_EQ(child.logLines().filter("\"late\"").size(), 0) << "the refused call reached the child";
}

TEST_F(ProxyPlugTest, RestartsAskedMeanwhileRunOnceMoreAndStopAllCloses)
{
    // The delayed listing keeps the first restart busy while the others are asked for.
    add("Slow", {"--delay", "tools/list=300"});
    ProxyPlug& plug = makePlug();
    // The three are started without being awaited; awaiting each in turn would give three separate
    // runs and nothing to merge.
    auto first = test::captureVoid(plug.restart());
    auto second = test::captureVoid(plug.restart());
    auto third = test::captureVoid(plug.restart());
    EXPECT_EQ(QCoro::waitFor(std::move(first)), QString());
    EXPECT_EQ(QCoro::waitFor(std::move(second)), QString());
    EXPECT_EQ(QCoro::waitFor(std::move(third)), QString());
    // The first restart lists once, and the second and third share one follow-up listing. A count
    // of 1 would mean later changes could be missed, and 3 that nothing was merged.
    EXPECT_EQ(child.logLines().filter("\"tools/list\"").size(), 2) << "two asked meanwhile make one more run";

    auto during = test::captureVoid(plug.restart());
    // Stops the plug while a restart is under way. That restart must still finish, without an
    // error, or whoever awaits it would hang.
    plug.stopAll();
    EXPECT_EQ(QCoro::waitFor(std::move(during)), QString());
    EXPECT_TRUE(plug.errors().isEmpty()) << "no \"Stopped.\" recorded";
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.tagged().isEmpty(); }, 10000));
    // After stopAll() a restart still succeeds but has no effect, so a late request can't bring
    // children back.
    EXPECT_EQ(awaitVoid(plug.restart()), QString());
    EXPECT_TRUE(child.tagged().isEmpty()) << "a closed plug started a child";
}

TEST_F(ProxyPlugTest, VaultSecretsReachTheChildAndNoText)
{
    VaultItem shortItem;
    shortItem.name = "github token";
    // The item names and the "vault:" references below differ in case and spacing: "vault:  GitHub
    // token " must still find "github token".
    store->upsertVaultItem(shortItem, QStringLiteral("abc"));
    VaultItem longItem;
    longItem.name = "Deploy Key";
    const QString secret = "s3cret-value-123";
    store->upsertVaultItem(longItem, secret);

    // The child prints the secret on stderr and ends when a tool is called, so its listing works
    // and the failure comes in the call.
    ProxyServer s = add("Kid", {"--stderr", "leaked " + secret, "--exit-after", "tools/call"});
    s.env.insert("SHORT", "vault:  GitHub token ");
    s.env.insert("LONG", "vault:deploy key");
    s.env.insert("NONE", "vault:no such item");
    update(s);
    ProxyPlug& plug = makePlug();

    QStringList secrets;
    // Resolves the references without starting a child, so the values can be checked directly.
    const auto environment = await(plug.childEnvironment(s, &secrets));
    ASSERT_TRUE(environment.value) << environment.error.toStdString();
    EXPECT_EQ(environment.value->value("SHORT"), "abc");
    EXPECT_EQ(environment.value->value("LONG"), secret);
    // A reference to an item that doesn't exist leaves the variable out, and the rest of the
    // environment is still given.
    EXPECT_FALSE(environment.value->contains("NONE"));

    // The child writes the secret on stderr and exits: the failure reads masked.
    ASSERT_EQ(awaitVoid(plug.restart()), QString());
    const MCPToolResult failed = call(plug, "kid__echo", {{"message", "x"}});
    EXPECT_EQ(failed.text, QStringLiteral("run: Kid stopped. leaked \u2022\u2022\u2022"));

    // A keyring that can't be read starts nothing.
    Keychain::clearTable();
    secrets.clear();
    // Needs "this->", because the local list above hides the fixture's member of the same name.
    this->secrets->setLookupError(QStringLiteral("locked"));
    // The message names the item as it was saved, "Deploy Key", not as the reference spells it.
    // The list of secrets can be left out of the call.
    EXPECT_EQ(await(plug.childEnvironment(s)).error, "Kid: could not read the Vault item \"Deploy Key\" from your keyring.");
}

TEST_F(ProxyPlugTest, SecretsInResultsAreMasked)
{
    VaultItem item;
    item.name = "token";
    const QString secret = "tok-0123456789";
    store->upsertVaultItem(item, secret);
    ProxyServer s = add("Kid", {});
    s.env.insert("TOKEN", "vault:token");
    update(s);
    ProxyPlug& plug = makePlug();
    ASSERT_EQ(awaitVoid(plug.restart()), QString());
    // The child returns the secret from its environment, so it has to be masked in both the text
    // and the structured value.
    const MCPToolResult env = call(plug, "kid__env", {{"name", "TOKEN"}});
    EXPECT_EQ(env.text, QStringLiteral("\u2022\u2022\u2022"));
    ASSERT_TRUE(env.structured);
    EXPECT_EQ(env.structured->value("value").toString(), QStringLiteral("\u2022\u2022\u2022"));
    // Masking looks at the reply, not at where the secret came from: here the caller sent it. Just
    // the secret is replaced, and "say " stays.
    EXPECT_EQ(call(plug, "kid__echo", {{"message", "say " + secret}}).text, QStringLiteral("say \u2022\u2022\u2022"));
}

TEST_F(ProxyPlugTest, SecretsInErrorRepliesAreMaskedInTheFailureAndInErrors)
{
    VaultItem item;
    item.name = "token";
    const QString secret = "tok-0123456789";
    store->upsertVaultItem(item, secret);
    // The child names the secret it was given in the message of its error replies.
    ProxyServer s = add("Kid", {"--error-env", "TOKEN", "--error", "tools/call"});
    s.env.insert("TOKEN", "vault:token");
    update(s);
    ProxyPlug& plug = makePlug();
    ASSERT_EQ(awaitVoid(plug.restart()), QString());
    // The error is set for "tools/call" alone, so the listing in restart() works and the masked
    // text arrives through the failed call.
    EXPECT_EQ(call(plug, "kid__echo", {{"message", "x"}}).text, QStringLiteral("run: rejected \u2022\u2022\u2022"));

    ProxyServer listing = s;
    // Adds a second "--error" in front, so now the listing fails too and its message reaches
    // errors() instead of a caller.
    listing.args.prepend("tools/list");
    listing.args.prepend("--error");
    update(listing);
    ASSERT_EQ(awaitVoid(plug.restartServer(s.id)), QString());
    EXPECT_EQ(plug.errors().value(s.id), QStringLiteral("rejected \u2022\u2022\u2022"));
}

} // namespace
