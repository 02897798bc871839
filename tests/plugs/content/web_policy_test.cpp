/*
 * Checks which hosts the web tools may open. The first judgement uses the text of the host alone
 * and gives refused, admitted or needs a lookup; the full one also resolves the name and looks at
 * its addresses. A saved connection that names the same host admits it in both. The last test goes
 * through the plug's prepare step, which must refuse such a host before anything is fetched,
 * rendered or looked up.
 */
#include "WebFixture.h"

#include "plugs/content/WebAddressPolicy.h"

using namespace tmk;
using namespace tmk::test;

namespace {

using Quick = WebAddressPolicy::Quick;

// Builds one connection per host. The deleted flag applies to the whole list, and nothing but host
// and flag differs between the entries that matter here.
QList<Connection> named(const QStringList& hosts, bool deleted = false)
{
    QList<Connection> list;
    for (const QString& h : hosts) {
        Connection c = Connection::make(QStringLiteral("c"), ConnectionKind::Postgres);
        c.host = h;
        c.deleted = deleted;
        list.append(c);
    }
    return list;
}

} // namespace

TEST(WebAddressPolicy, PrivateLiteralsAndLocalNamesAreRefusedWithoutALookup)
{
    const QStringList refused{"127.0.0.1", "127.0.0.2", "0.0.0.0", "10.1.2.3", "172.16.0.1", "172.31.255.255",
                              "192.168.1.1", "169.254.169.254", "100.64.0.1", "224.0.0.1", "255.255.255.255",
                              "::1", "[::1]", "::", "fe80::1", "fc00::1", "fd12:3456::1", "::ffff:127.0.0.1",
                              "::ffff:10.0.0.1", "localhost", "LOCALHOST", "localhost.", "a.localhost",
                              // numbers the system resolver reads as loopback
                              "2130706433", "0x7f000001", "0x7f.1", "127.1", "0177.0.0.1"};
    for (const QString& host : refused)
        EXPECT_EQ(WebAddressPolicy::judgeWithoutLookup(host, {}), Quick::Refused) << host.toStdString();

    for (const char* host : {"93.184.216.34", "8.8.8.8", "172.32.0.1", "100.128.0.1", "2606:4700::1111"})
        EXPECT_EQ(WebAddressPolicy::judgeWithoutLookup(QString::fromLatin1(host), {}), Quick::Admitted) << host;
    // An ordinary name can't be settled from its text, so the answer is neither yes nor no.
    EXPECT_EQ(WebAddressPolicy::judgeWithoutLookup(QStringLiteral("example.org"), {}), Quick::NeedsLookup);
}

TEST(WebAddressPolicy, ASavedConnectionNamesItsHostWhateverItsForm)
{
    struct Row {
        // May be a bare host, a bracketed one with a port, or a full URL.
        const char* connectionHost;
        const char* urlHost;
        bool admitted;
    };
    const Row rows[] = {
        {"10.0.0.5", "10.0.0.5", true},
        {"DB.lan", "db.lan", true},
        {"DB.lan", "db.lan.", true},
        {"db.lan.", "DB.LAN", true},
        {"[fd00::5]", "fd00::5", true},
        {"[fd00::5]:9200", "[fd00::5]", true},
        {"https://es.lan:9200/", "es.lan", true},
        {"https://es.lan:9200/path", "ES.lan", true},
        {"127.0.0.1", "localhost", false}, // the texts are compared, not what they stand for
        {"localhost", "127.0.0.1", false},
        {"10.0.0.5", "10.0.0.6", false},
    };
    for (const Row& row : rows) {
        const QList<Connection> saved = named({QString::fromLatin1(row.connectionHost)});
        const Quick verdict = WebAddressPolicy::judgeWithoutLookup(QString::fromLatin1(row.urlHost), saved);
        EXPECT_EQ(verdict == Quick::Admitted, row.admitted) << row.connectionHost << " / " << row.urlHost;
    }
    // The same host is admitted in the first row above, so the deleted flag alone changes the
    // verdict.
    EXPECT_EQ(WebAddressPolicy::judgeWithoutLookup(QStringLiteral("10.0.0.5"), named({"10.0.0.5"}, true)), Quick::Refused)
        << "a deleted connection names nothing";
}

TEST(WebAddressPolicy, EveryAnswerOfANameIsJudged)
{
    auto resolver = std::make_shared<FakeHostResolver>();
    // The public address comes first, so a check that stopped at the first answer would wrongly
    // let the name through.
    resolver->set(QStringLiteral("mixed.test"), {QHostAddress(QStringLiteral("93.184.216.34")), QHostAddress(QStringLiteral("10.0.0.1"))});
    resolver->set(QStringLiteral("public.test"), {QHostAddress(QStringLiteral("93.184.216.34"))});
    QList<Connection> saved;
    // The list is captured by reference and asked for again by the policy, so a connection saved
    // later counts without a new policy.
    const WebAddressPolicy policy(resolver, [&saved] { return saved; });

    const WebAddressPolicy::Verdict mixed = QCoro::waitFor(policy.judge(QStringLiteral("mixed.test")));
    EXPECT_TRUE(mixed.refused) << "one private answer refuses the name";
    const WebAddressPolicy::Verdict publicName = QCoro::waitFor(policy.judge(QStringLiteral("public.test")));
    EXPECT_FALSE(publicName.refused);
    EXPECT_EQ(publicName.addresses, (QList<QHostAddress>{QHostAddress(QStringLiteral("93.184.216.34"))}));
    // A failed lookup is not a refusal. A caller has to look at the addresses or lookupError as
    // well, because refused alone is false here.
    const WebAddressPolicy::Verdict unknown = QCoro::waitFor(policy.judge(QStringLiteral("nowhere.test")));
    EXPECT_FALSE(unknown.refused);
    EXPECT_TRUE(unknown.addresses.isEmpty());
    EXPECT_EQ(unknown.lookupError, "Host nowhere.test not found");

    // The resolver still gives the private answer, so it is the saved name that now admits the
    // host.
    saved = named({"mixed.test"});
    EXPECT_FALSE(QCoro::waitFor(policy.judge(QStringLiteral("mixed.test"))).refused) << "a saved connection admits it";
}

TEST(WebAddressPolicy, TheRefusalNamesTheHost)
{
    EXPECT_EQ(WebAddressPolicy::refusal(QStringLiteral("localhost")),
              "localhost is on this computer or a private network, which Tandemark's web tools don't open unless one "
              "of the user's saved connections names that host. Public pages work as usual.");
}

class WebPreparePolicy : public WebFixture {};

TEST_F(WebPreparePolicy, PrepareRefusesLiteralsAndLocalNamesWithoutTouchingTheNetwork)
{
    auto forbidden = std::make_shared<FakeHostResolver>(true);
    WebPlug::Options o = options();
    // Replaces the fixture's resolver, so that a lookup made during prepare would show up in
    // asked.
    o.resolver = forbidden;
    // Counts fetches and renders together. Both fakes hold it by reference, so it must outlive the
    // plug's calls.
    int runs = 0;
    o.fetch = [&runs](QUrl, QString) -> QCoro::Task<WebFetch::Page> {
        ++runs;
        co_return WebFetch::Page{};
    };
    o.render = [&runs](QUrl, double, double, bool) -> QCoro::Task<PageRenderer::Page> {
        ++runs;
        co_return PageRenderer::Page{};
    };
    WebPlug plug(o);
    // Ports, brackets and paths are mixed in, so the host has to be taken out of the URL correctly
    // before it is judged.
    for (const char* url : {"http://127.0.0.1/", "http://[::1]:8080/", "https://localhost/", "http://a.localhost/",
                            "http://169.254.169.254/latest/meta-data/", "http://[::ffff:10.0.0.1]/", "http://0x7f.1/",
                            "http://2130706433/"}) {
        for (const char* tool : {"web_fetch", "web_render"}) {
            const Outcome<Prepared> outcome = prepare(plug, QString::fromLatin1(tool), {{"url", QString::fromLatin1(url)}});
            EXPECT_FALSE(outcome.value) << url;
            EXPECT_TRUE(outcome.error.contains("is on this computer or a private network")) << url << ": "
                                                                                           << outcome.error.toStdString();
        }
    }
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(forbidden->asked.isEmpty());

    const Outcome<Prepared> publicLiteral = prepare(plug, QStringLiteral("web_fetch"), {{"url", "http://93.184.216.34/"}});
    EXPECT_TRUE(publicLiteral.value) << "a public literal is judged only, never connected here";
    // Saved after the plug was built, so prepare has to read the connections anew. Port 9 doesn't
    // matter, as the host alone is compared, and localhost stays refused because its text differs
    // from 127.0.0.1.
    saveConnection(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(prepare(plug, QStringLiteral("web_fetch"), {{"url", "http://127.0.0.1:9/"}}).value);
    EXPECT_FALSE(prepare(plug, QStringLiteral("web_fetch"), {{"url", "http://localhost:9/"}}).value);
}
