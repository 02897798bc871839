// The Cloudflare, GitHub and GitLab calls against a scripted HTTP server: what is sent, how the
// reply reads, where the token may go and where it never shows.
#include "DevOpsCalls.h"

#include "platform/MemorySecretBackend.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "support/FreePort.h"
#include "support/LogCapture.h"
#include "support/QtPrint.h"
#include "support/TestHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace tmk;
using namespace tmk::test;

// A distinctive value, so that a plain text search finds it wherever it might show up.
const QByteArray kToken = "tok-5e8a1f-very-secret";
// Redirects followed after the first request; an endless loop therefore makes 10 + 1 = 11
// requests.
constexpr int kMaxHops = 10;

// Runs the plug against a local HTTP server that records what it gets and answers from script().
// Tests set the vault item with vault(), change reply for the next answers, and call make() again
// to get a plug with another GitHub address.
class DevOpsPlugApi : public ::testing::Test, protected DevOpsCalls {
protected:
    void SetUp() override
    {
        Keychain::setBackend(backend);
        store = std::make_unique<Store>(Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }, {}});
        // The lambda reads reply at each request, so a test can assign a new answer between calls
        // without setting the script again.
        http.setScript([this](const TestHttpServer::Recorded& r) { return script(r); });
        ASSERT_TRUE(http.start());
        ActivityFrames::setShared(&frames);
        // The server has to be started by now, because the plug's options take its url.
        make();
    }
    void TearDown() override
    {
        // The plug refers to the store and the shared frames are a member of this fixture, so the
        // plug goes first and the shared pointer is cleared before either is gone.
        plug.reset();
        ActivityFrames::setShared(nullptr);
        store.reset();
        Keychain::setBackend(nullptr);
    }

    void make(QString githubBase = {})
    {
        DevOpsPlug::Options options;
        options.programFolders = QStringList{};
        options.cloudflareBase = http.url() + "/client/v4";
        // GitHub's address can be replaced to point at a dead port. GitLab has no option here,
        // since its address is read from the vault item's notes.
        options.githubBase = githubBase.isEmpty() ? http.url() : githubBase;
        plug = std::make_unique<DevOpsPlug>(*store, options);
    }
    // The one vault item of a purpose; none: no secret stored.
    VaultItem vault(const QString& purpose, std::optional<QByteArray> secret = kToken, const QString& notes = {})
    {
        // Older items are removed first, so a call can find no token but the one set here,
        // whatever an earlier case stored.
        for (const VaultItem& old : store->vaultItems())
            store->deleteVaultItem(old.id);
        VaultItem item;
        item.name = purpose + " token";
        item.kind = VaultKind::Token;
        item.purpose = purpose;
        item.notes = notes;
        store->upsertVaultItem(item);
        // Absent and empty are different cases: nullopt leaves the item with no stored secret,
        // while an empty array stores an empty one.
        if (secret)
            backend->putItem(item.secretAccount(), {*secret, false});
        Keychain::clearTable();
        return item;
    }
    // The call must have a preview; the result is dereferenced without a check.
    ApprovalPreview preview(const Prepared& p) { return *QCoro::waitFor(p.preview()); }

    // Each path covers one kind of redirect: /away leads to another origin, /hop gives a full url
    // on the same one, /other a path from the root, /keep a relative name and /loop itself. Any
    // other path, /landed included, gets reply.
    TestHttpServer::Answer script(const TestHttpServer::Recorded& r)
    {
        if (r.target == "/away")
            return redirect(302, other.url() + "/collect");
        if (r.target == "/hop")
            return redirect(302, http.url() + "/landed");
        if (r.target == "/other")
            return redirect(303, "/landed");
        // "landed" without a slash is resolved against /keep, so the next request goes to /landed.
        if (r.target == "/keep")
            return redirect(307, "landed");
        if (r.target == "/loop")
            return redirect(301, "/loop");
        return reply;
    }
    static TestHttpServer::Answer redirect(int status, const QString& to)
    {
        TestHttpServer::Answer a = TestHttpServer::answer(status, "moved");
        a.headers.append({"Location", to.toUtf8()});
        return a;
    }

    std::shared_ptr<MemorySecretBackend> backend = std::make_shared<MemorySecretBackend>();
    QTemporaryDir folder;
    std::unique_ptr<Store> store;
    TestHttpServer http;
    // The same kind of server on its own port, which makes it another origin. It runs just in the
    // tests that start it.
    TestHttpServer other{[](const TestHttpServer::Recorded&) { return TestHttpServer::answer(200, "{}"); }};
    TestHttpServer::Answer reply = TestHttpServer::answer(200, R"({"ok":true})", "application/json");
};

TEST_F(DevOpsPlugApi, EachServiceGetsItsRequestAsShown)
{
    struct Case {
        QString tool;
        QJsonObject args;
        QString notes;
        QByteArray method;
        QByteArray target;
        QString title;
        QString input;
        Risk risk;
        QString reason;
        QList<QPair<QByteArray, QByteArray>> headers;
        QList<QByteArray> absent;
        QByteArray body;
    };
    const QByteArray bearer = "Bearer " + kToken;
    // The fixed part has 36 characters and 30 more follow, 66 in all. The title keeps the first 50
    // of the path, so it ends after 14 of the repeated letters, while the input and the request
    // keep the whole path.
    const QString longPath = "/repos/bluefinch/tandemark/contents/" + QString("a").repeated(30);
    // The first case gives a lower-case method and a path without its slash, and both are put
    // right. In the GitLab case the body's keys come out sorted, so "b" then "a" is sent and shown
    // as "a" then "b", and the slash at the end of the notes is not doubled. A body that is an
    // array or a string is dropped: no bytes and no Content-Type are sent.
    const QList<Case> cases{
        {"github_api", {{"method", "get"}, {"path", "user/repos"}}, {}, "GET", "/user/repos", "GitHub GET /user/repos",
         "GET /user/repos", Risk::Read, "Reads only",
         {{"Authorization", bearer}, {"Accept", "application/vnd.github+json"}, {"X-GitHub-Api-Version", "2022-11-28"},
          {"User-Agent", "TandeMark"}},
         {"PRIVATE-TOKEN", "Content-Type"}, {}},
        {"gitlab_api", {{"method", "PUT"}, {"path", "/projects/7"}, {"body", QJsonObject{{"b", 1}, {"a", "x/y"}}}},
         http.url() + "/", "PUT", "/api/v4/projects/7", "GitLab PUT /projects/7", "PUT /projects/7\n{\"a\":\"x/y\",\"b\":1}",
         Risk::Write, "Changes your GitLab account",
         {{"PRIVATE-TOKEN", kToken}, {"User-Agent", "TandeMark"}, {"Content-Type", "application/json"}},
         {"Authorization", "X-GitHub-Api-Version"}, R"({"a":"x/y","b":1})"},
        {"cloudflare_api", {{"method", "DELETE"}, {"path", "/zones/1/dns_records/2"}}, {}, "DELETE",
         "/client/v4/zones/1/dns_records/2", "Cloudflare DELETE /zones/1/dns_records/2", "DELETE /zones/1/dns_records/2",
         Risk::Destructive, "Changes your Cloudflare account", {{"Authorization", bearer}, {"User-Agent", "TandeMark"}},
         {"Accept", "X-GitHub-Api-Version", "PRIVATE-TOKEN"}, {}},
        // Only an object is a body.
        {"cloudflare_api", {{"method", "post"}, {"path", "/zones"}, {"body", QJsonArray{1, 2}}}, {}, "POST", "/client/v4/zones",
         "Cloudflare POST /zones", "POST /zones", Risk::Write, "Changes your Cloudflare account", {}, {"Content-Type"}, {}},
        {"github_api", {{"method", "PATCH"}, {"path", longPath}, {"body", "{\"a\":1}"}}, {}, "PATCH", longPath.toUtf8(),
         "GitHub PATCH " + longPath.left(50), "PATCH " + longPath, Risk::Write, "Changes your GitHub account", {}, {"Content-Type"},
         {}},
        {"github_api", {{"method", "HEAD"}, {"path", "/rate_limit"}}, {}, "HEAD", "/rate_limit", "GitHub HEAD /rate_limit",
         "HEAD /rate_limit", Risk::Read, "Reads only", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        // The purpose is the tool's name up to the underscore: "github_api" looks for an item used
        // for "github".
        vault(c.tool.section('_', 0, 0), kToken, c.notes);
        // Forgets the previous case's request, so that the counts below belong to this case.
        http.clear();
        const Prepared p = prepare(c.tool, c.args);
        EXPECT_EQ(p.title, c.title);
        EXPECT_EQ(p.input, c.input);
        EXPECT_EQ(p.risk, c.risk);
        EXPECT_EQ(p.reason, c.reason);
        EXPECT_FALSE(p.connection.has_value());
        EXPECT_FALSE(p.tier.has_value());
        // With no snapshot there is nothing to undo, which matches the note in the preview and the
        // missing undo after the run.
        EXPECT_FALSE(p.snapshot);
        const QString base = c.tool == "cloudflare_api" ? http.url() + "/client/v4" : c.tool == "gitlab_api" ? http.url() + "/api/v4" : http.url();
        ApprovalPreview expected;
        // The first line of the input without its method is the path: "PUT /projects/7" and the
        // body below it leave "/projects/7", which is put behind the service's base.
        expected.summary = QString::fromUtf8(c.method) + " " + base + c.input.section('\n', 0, 0).section(' ', 1);
        expected.note = "API changes can't be undone automatically.";
        EXPECT_EQ(preview(p), expected);
        EXPECT_TRUE(http.requests().isEmpty()) << "prepare sends nothing";

        const RunOutput out = runCall(p);
        ASSERT_EQ(http.requests().size(), 1);
        const TestHttpServer::Recorded& sent = http.requests().first();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.target, c.target);
        for (const auto& [name, value] : c.headers) {
            // Counted as well as compared, since a header sent twice could still show the right
            // value.
            EXPECT_EQ(sent.headerCount(name), 1) << name.toStdString();
            EXPECT_EQ(sent.header(name), value) << name.toStdString();
        }
        for (const QByteArray& name : c.absent)
            EXPECT_FALSE(sent.hasHeader(name)) << name.toStdString();
        EXPECT_EQ(sent.body, c.body);
        EXPECT_EQ(*out.result.structured, (QJsonObject{{"status", 200}}));
        EXPECT_FALSE(out.undo.has_value());
    }
}

TEST_F(DevOpsPlugApi, RepliesReadAsStatusAndBody)
{
    vault("github");
    const QJsonObject get{{"method", "GET"}, {"path", "/x"}};
    struct Case {
        TestHttpServer::Answer answer;
        QString text;
        bool isError;
    };
    // Exactly at the limit of 60000 characters: this text comes back whole, and one more letter
    // makes the reply end in the cut mark.
    const QString a60k = QString("a").repeated(60'000);
    // A JSON object is laid out again with sorted keys, while a lone JSON string stays as it came,
    // line feed included. A byte that is not UTF-8 becomes the replacement character. Statuses 399
    // and 400 stand on either side of the point where a reply counts as an error, and an empty
    // body still leaves the line break after the status.
    const QList<Case> cases{
        {TestHttpServer::answer(200, R"({"z":1,"a":{"y":"u/v"},"list":[true,null]})", "application/json"),
         "HTTP 200\n{\n  \"a\" : {\n    \"y\" : \"u/v\"\n  },\n  \"list\" : [\n    true,\n    null\n  ],\n  \"z\" : 1\n}", false},
        {TestHttpServer::answer(201, "\"just a string\"\n"), "HTTP 201\n\"just a string\"\n", false},
        {TestHttpServer::answer(200, "broken \xff text"), "HTTP 200\nbroken \xef\xbf\xbd text", false},
        {TestHttpServer::answer(399, "odd"), "HTTP 399\nodd", false},
        {TestHttpServer::answer(400, "bad"), "HTTP 400\nbad", true},
        {TestHttpServer::answer(404, R"({"message":"Not Found"})"), "HTTP 404\n{\n  \"message\" : \"Not Found\"\n}", true},
        {TestHttpServer::answer(500, ""), "HTTP 500\n", true},
        {TestHttpServer::answer(200, a60k.toUtf8()), "HTTP 200\n" + a60k, false},
        {TestHttpServer::answer(200, a60k.toUtf8() + "b"), "HTTP 200\n" + a60k + "\n\u2026(cut)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.status);
        // Picked up by the script when the request arrives, so it has to be set before the call.
        reply = c.answer;
        const RunOutput out = call("github_api", get);
        EXPECT_EQ(out.result.text, c.text) << out.result.text.left(200).toStdString();
        EXPECT_EQ(out.result.isError, c.isError);
        EXPECT_EQ(*out.result.structured, (QJsonObject{{"status", c.answer.status}}));
    }
}

TEST_F(DevOpsPlugApi, TheTokenFollowsRedirectsOnlyToTheSameOrigin)
{
    // The other server must be running: a redirect followed by mistake would then be recorded
    // there and not just fail to connect.
    ASSERT_TRUE(other.start());
    vault("github");
    struct Case {
        QString method;
        QString path;
        QList<QByteArray> sent; // method, target and body of each request
        int status;
    };
    const QByteArray body = R"({"a":1})";
    // The first request and ten follows, after which the last 301 is handed back as the result.
    const QList<QByteArray> loop(kMaxHops + 1, "GET /loop " + body);
    // After a 302 or 303 a POST goes on as a GET without its body, while a GET keeps its body. A
    // 307 keeps both method and body. The redirect to another origin is not followed, so the
    // DELETE is sent once and its 302 is the result.
    const QList<Case> cases{
        {"GET", "/hop", {"GET /hop " + body, "GET /landed " + body}, 200},
        {"POST", "/hop", {"POST /hop " + body, "GET /landed "}, 200},
        {"POST", "/other", {"POST /other " + body, "GET /landed "}, 200},
        {"PUT", "/keep", {"PUT /keep " + body, "PUT /landed " + body}, 200},
        {"DELETE", "/away", {"DELETE /away " + body}, 302},
        {"GET", "/loop", loop, 301},
    };
    // Qt's own following now and then sent the first request twice: a few rounds show it.
    for (int round = 0; round < 4; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE((c.method + " " + c.path).toStdString());
            http.clear();
            const RunOutput out = call("github_api", {{"method", c.method}, {"path", c.path}, {"body", QJsonObject{{"a", 1}}}});
            EXPECT_EQ(*out.result.structured, (QJsonObject{{"status", c.status}}));
            QList<QByteArray> sent;
            for (const TestHttpServer::Recorded& r : http.requests()) {
                // An empty body leaves the space at the end, as in "GET /landed " in the cases
                // above.
                sent << r.method + " " + r.target + " " + r.body;
                // Checked on each request that reached this server, so the token must also be
                // there after a redirect within the origin.
                EXPECT_EQ(r.header("Authorization"), "Bearer " + kToken);
                // When a redirect drops the body, the Content-Type header has to go with it.
                EXPECT_EQ(r.hasHeader("Content-Type"), !r.body.isEmpty());
            }
            EXPECT_EQ(sent, c.sent);
        }
    }
    EXPECT_TRUE(other.requests().isEmpty()) << "another origin never sees the token";
    reply = TestHttpServer::answer(200, R"({"ok":true})");
    // A followed redirect shows the last reply's text; the one that is not followed, below, shows
    // the body of the redirect itself.
    EXPECT_EQ(call("github_api", {{"method", "GET"}, {"path", "/hop"}}).result.text, "HTTP 200\n{\n  \"ok\" : true\n}");
    EXPECT_EQ(call("github_api", {{"method", "GET"}, {"path", "/away"}}).result.text, "HTTP 302\nmoved");
}

TEST_F(DevOpsPlugApi, BadArgumentsAndDeadServersFail)
{
    vault("github");
    // The method is put in upper case before it is checked, hence the "Y" in the message. A line
    // break let through here would start a new header line in the request.
    EXPECT_EQ(failure("github_api", {{"method", "GET\r\nX: y"}, {"path", "/x"}}), "GET\r\nX: Y is not an HTTP method.");
    EXPECT_EQ(failure("github_api", {{"method", "G3T"}, {"path", "/x"}}), "G3T is not an HTTP method.");
    EXPECT_EQ(failure("github_api", {{"path", "/x"}}), "Missing argument \"method\".");
    // A path of blanks counts as missing, whereas one with a space inside, further down, is a bad
    // path.
    EXPECT_EQ(failure("github_api", {{"method", "GET"}, {"path", " "}}), "Missing argument \"path\".");
    // Tool names are matched by exact case.
    EXPECT_EQ(failure("gitHub_api", {{"method", "GET"}, {"path", "/x"}}), "Unknown tool gitHub_api.");
    EXPECT_EQ(failure("github_api", {{"method", "GET"}, {"path", "/a b"}}), "Bad path.");
    EXPECT_TRUE(http.requests().isEmpty());

    // The new plug points at a loopback port that was just found free, so the connection is
    // expected to be refused.
    make("http://127.0.0.1:" + QString::number(freeLoopbackPort()));
    try {
        call("github_api", {{"method", "GET"}, {"path", "/x"}});
        ADD_FAILURE() << "a refused port answered";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.kind(), ToolError::Kind::Failed);
        EXPECT_TRUE(e.description().contains("refused")) << e.description().toStdString();
    }
}

TEST_F(DevOpsPlugApi, TheGitLabAddressComesFromTheNotes)
{
    const QJsonObject get{{"method", "GET"}, {"path", "/projects"}};
    const QList<QPair<QString, QString>> bases{
        {http.url() + "/", http.url() + "/api/v4"},
        {"  https://gitlab.example.com//\n", "https://gitlab.example.com/api/v4"},
        {"http://localhost:8080", "http://localhost:8080/api/v4"},
        {"http://[::1]:8080/", "http://[::1]:8080/api/v4"},
        {"", "https://gitlab.com/api/v4"},
        {"gitlab.example", "https://gitlab.com/api/v4"},
        {"Our GitLab is https://gitlab.example.com", "https://gitlab.com/api/v4"},
    };
    for (const auto& [notes, base] : bases) {
        SCOPED_TRACE(notes.toStdString());
        vault("gitlab", kToken, notes);
        // The preview already holds the full address, so it can be checked without running the
        // call or reaching the named hosts.
        EXPECT_EQ(preview(prepare("gitlab_api", get)).summary, "GET " + base + "/projects");
    }
    // Two of these look local without being so: in one the loopback address is just the start of a
    // longer host name, in the other "localhost" is the user part before the "@" and the host
    // follows it.
    for (const QString& plain : {QString("http://gitlab.example.com"), QString("http://127.0.0.1.example.com/"),
                                 QString("http://localhost@gitlab.example.com")}) {
        vault("gitlab", kToken, plain);
        // The message shows the address without its closing slashes, so the expected text drops
        // them too.
        QString base = plain;
        while (base.endsWith('/'))
            base.chop(1);
        EXPECT_EQ(failure("gitlab_api", get), "The GitLab address in the Vault item's notes (" + base
                                                  + ") is plain http, which would send the token unencrypted. Ask the user to use "
                                                    "its https address.");
    }
    EXPECT_TRUE(http.requests().isEmpty());
}

TEST_F(DevOpsPlugApi, WithoutAReadableTokenNothingIsSent)
{
    const QJsonObject get{{"method", "GET"}, {"path", "/x"}};
    const QString github = "No Github token in Tandemark. Ask the user to add one in Vault (Used for: Github).";
    EXPECT_EQ(failure("github_api", get), github) << "no item";
    // From here the item exists but its secret is absent, then empty, then not valid UTF-8. All
    // three read the same to the user as having no item.
    vault("github", std::nullopt);
    EXPECT_EQ(failure("github_api", get), github) << "no secret";
    vault("github", QByteArray());
    EXPECT_EQ(failure("github_api", get), github) << "an empty secret";
    vault("github", QByteArray("\xff\xfe"));
    EXPECT_EQ(failure("github_api", get), github) << "not text";
    // vault() deletes the GitHub item as well, so a Cloudflare token is the one thing left while
    // the other two services are asked.
    vault("cloudflare");
    EXPECT_EQ(failure("gitlab_api", get), "No Gitlab token in Tandemark. Ask the user to add one in Vault (Used for: Gitlab).");
    EXPECT_EQ(failure("github_api", get), github) << "another service's token is not this one's";

    const VaultItem item = vault("cloudflare");
    // A keyring that cannot be read gets another message, which names the item, since adding a
    // token would not help the user here.
    backend->setLookupError(QStringLiteral("the keyring is locked"));
    EXPECT_EQ(failure("cloudflare_api", get), "Could not read the Vault item \"" + item.name + "\" from your keyring.");
    backend->setLookupError(std::nullopt);
    EXPECT_TRUE(http.requests().isEmpty());
}

TEST_F(DevOpsPlugApi, TheTokenShowsNowhere)
{
    ASSERT_TRUE(other.start());
    LogCapture capture("tmk.devops");
    QStringList seen;
    // Gathers the texts a call shows: title, input, reason, preview and reply, or the error's
    // sentence if it fails on the way. What was gathered before a failure stays in the list.
    const auto look = [&](const QString& tool, const QJsonObject& args) {
        try {
            const Prepared p = prepare(tool, args);
            const ApprovalPreview shown = preview(p);
            seen << p.title << p.input << p.reason << shown.summary << shown.note.value_or(QString());
            const RunOutput out = runCall(p);
            seen << out.result.text << QString::fromUtf8(QJsonDocument(*out.result.structured).toJson());
        } catch (const ToolError& e) {
            seen << e.description();
        }
    };
    vault("github");
    look("github_api", {{"method", "POST"}, {"path", "/repos/a/b/issues"}, {"body", QJsonObject{{"title", "t"}}}});
    look("github_api", {{"method", "GET"}, {"path", "/away"}});
    // From here the server turns the token down, so the text of an error reply is searched too.
    reply = TestHttpServer::answer(401, R"({"message":"Bad credentials"})");
    look("github_api", {{"method", "GET"}, {"path", "/user"}});
    // Plain http to a host that is not local is refused, so this call adds its error text and
    // sends no request.
    vault("gitlab", kToken, "http://gitlab.example.com");
    look("gitlab_api", {{"method", "GET"}, {"path", "/projects"}});
    // A refused connection is the last case, because a network error's text could carry parts of
    // the request.
    make("http://127.0.0.1:" + QString::number(freeLoopbackPort()));
    vault("github");
    look("github_api", {{"method", "GET"}, {"path", "/user"}});
    // Frames still queued have to reach the log before its lines are added to the list.
    QCoreApplication::processEvents();
    seen << log.texts() << capture.lines();

    // Guards against an empty search: the three answered calls give seven texts each, 21 in all,
    // before errors, frames and log lines are counted.
    EXPECT_GE(seen.size(), 20);
    EXPECT_FALSE(capture.lines().isEmpty()) << "the calls are logged";
    for (const QString& text : std::as_const(seen))
        EXPECT_FALSE(text.contains(QString::fromUtf8(kToken))) << text.toStdString();
    // The issue, the redirect that was not followed and the rejected user request. The refused
    // GitLab address and the dead port never reach this server.
    EXPECT_EQ(http.requests().size(), 3) << "the calls did go out";
}

} // namespace
