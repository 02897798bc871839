/*
 * Checks how three stored record types, ClientSettings, VaultItem and ProxyServer, are read from
 * JSON, written back and compared. The decode tables pair an input with the keys expected to
 * differ from a string of defaults, or with nullptr where the input must be refused. Absent and
 * null keys take defaults, whereas a value of the wrong type or an unknown word fails the whole
 * record. The other tests cover what a table cannot show: new ids, equality and hashing, the fixed
 * lists of kinds and purposes, and error texts that must not reveal values.
 */
#include "state/ClientSettings.h"
#include "state/ProxyServer.h"
#include "state/RecordCheck.h"
#include "state/VaultItem.h"
#include "state/VaultKind.h"
#include "state/VaultPurpose.h"

#include "platform/Json.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace tmk;
using tmk::test::DecodeCase;

namespace {

// lastSeen and updatedAt are left out because they have no fixed default; the table call names
// them separately.
constexpr const char* emptyClientSettings =
    R"({"blocked":false,"deleted":false,"disabledPlugs":[],"key":"","mode":"standard","name":""})";

// Has no id or updatedAt, which cannot be compared with fixed text.
constexpr const char* emptyVaultItem =
    R"({"deleted":false,"kind":"password","name":"Untitled","notes":"","publicKey":"","purpose":"","username":""})";

// Has every key that toJson() writes except id, which is new for each record.
constexpr const char* emptyProxyServer =
    R"({"args":[],"command":"","enabled":true,"env":{},"name":"Server","tier":"dev","trustReadOnlyHints":false})";

} // namespace

TEST(ClientSettings, DecodeTable)
{
    // Mode words match exactly, so "ReadOnly" and "read-only" are both refused and do not fall
    // back to the standard mode. Unknown keys such as "other" are dropped. One bad element, like
    // the 2 in the plug list, refuses the whole record.
    const std::vector<DecodeCase> cases = {
        {"empty object", "{}", "{}"},
        {"nulls are absent; a null plug list is empty",
         R"({"key":null,"blocked":null,"mode":null,"disabledPlugs":null,"lastSeen":null})", "{}"},
        {"a full record",
         R"({"key":"/usr/bin/node /opt/app/main.js","name":"Claude","blocked":true,"mode":"readOnly",)"
         R"("disabledPlugs":["ssh","sql"],"lastSeen":"2025-04-05T06:07:08Z","updatedAt":"2025-04-01T00:00:00Z",)"
         R"("deleted":true,"other":[1]})",
         R"({"key":"/usr/bin/node /opt/app/main.js","name":"Claude","blocked":true,"mode":"readOnly",)"
         R"("disabledPlugs":["ssh","sql"],"lastSeen":"2025-04-05T06:07:08Z","updatedAt":"2025-04-01T00:00:00Z",)"
         R"("deleted":true})"},
        {"every mode word", R"({"mode":"askAll"})", R"({"mode":"askAll"})"},
        {"trusted", R"({"mode":"trusted"})", R"({"mode":"trusted"})"},
        {"mode in other case", R"({"mode":"ReadOnly"})", nullptr},
        {"mode in other spelling", R"({"mode":"read-only"})", nullptr},
        {"blocked as text", R"({"blocked":"true"})", nullptr},
        {"plug that is not text", R"({"disabledPlugs":["ssh",2]})", nullptr},
        {"key as number", R"({"key":5})", nullptr},
        {"date with a fraction", R"({"lastSeen":"2025-04-05T06:07:08.1Z"})", nullptr},
        {"not an object", "null", nullptr},
    };
    test::checkDecodeTable<ClientSettings>(cases, emptyClientSettings, {{}, {"lastSeen", "updatedAt"}, {}});
}

TEST(ClientSettings, EqualityFollowsThePlugOrder)
{
    ClientSettings a;
    a.key = QStringLiteral("claude");
    a.disabledPlugs = {QStringLiteral("ssh"), QStringLiteral("sql")};
    ClientSettings b = a;
    EXPECT_EQ(a, b);
    // Equal records must have equal hashes, or lookups in a QHash or QSet would miss them. No
    // claim is made about the hashes of unequal records.
    EXPECT_EQ(qHash(a), qHash(b));
    // The same two plugs in another order make a different record: the list is compared as a list,
    // not as a set.
    b.disabledPlugs = {QStringLiteral("sql"), QStringLiteral("ssh")};
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), QStringLiteral("claude"));
}

TEST(VaultItem, DecodeTable)
{
    // Keys named secret or password are ignored on reading and do not come out again. An id may be
    // written in lower case and is returned in upper case, but the form with braces is refused.
    // The full record expects no publicKey or deleted, because its values there equal the
    // defaults.
    const std::vector<DecodeCase> cases = {
        {"empty object", "{}", "{}"},
        {"nulls are absent", R"({"id":null,"name":null,"kind":null,"notes":null})", "{}"},
        {"a secret in the stored record is not kept", R"({"secret":"hunter2","password":"hunter2"})", "{}"},
        {"a full record",
         R"({"id":"c0ffee00-1234-4abc-8def-000000000001","name":"GitLab token","kind":"token","username":"me",)"
         R"("publicKey":"","purpose":"gitlab","notes":"https://git.example.com/","updatedAt":"2025-07-08T09:10:11Z",)"
         R"("deleted":false})",
         R"({"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","name":"GitLab token","kind":"token","username":"me",)"
         R"("purpose":"gitlab","notes":"https://git.example.com/","updatedAt":"2025-07-08T09:10:11Z"})"},
        {"apiKey", R"({"kind":"apiKey"})", R"({"kind":"apiKey"})"},
        {"sshKey with its public key", R"({"kind":"sshKey","publicKey":"ssh-ed25519 AAAA me@host"})",
         R"({"kind":"sshKey","publicKey":"ssh-ed25519 AAAA me@host"})"},
        {"the label is no kind", R"({"kind":"API Key"})", nullptr},
        {"kind in other case", R"({"kind":"apikey"})", nullptr},
        {"kind outside the table", R"({"kind":"certificate"})", nullptr},
        {"name as number", R"({"name":1})", nullptr},
        {"tombstone as text", R"({"deleted":"no"})", nullptr},
        {"id that is no UUID", R"({"id":"{c0ffee00-1234-4abc-8def-000000000001}"})", nullptr},
    };
    test::checkDecodeTable<VaultItem>(cases, emptyVaultItem, {{"id"}, {"updatedAt"}, {}});

    // An empty object has no id, so each decoding makes a new one. Two items read this way must
    // not share an id, since the account name of the secret is built from it.
    const auto first = VaultItem::fromJson({});
    const auto second = VaultItem::fromJson({});
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(first->secretAccount(), QStringLiteral("vault.%1.secret").arg(json::uuidText(first->id)));
}

TEST(VaultItem, KindAndPurposeTables)
{
    const std::vector<std::tuple<VaultKind, const char*, const char*, const char*>> kinds = {
        {VaultKind::Password, "password", "Password", "key.fill"},
        {VaultKind::ApiKey, "apiKey", "API Key", "chevron.left.forwardslash.chevron.right"},
        {VaultKind::Token, "token", "Token", "ticket.fill"},
        {VaultKind::SshKey, "sshKey", "SSH Key", "key.horizontal.fill"},
        {VaultKind::Note, "note", "Secure Note", "note.text"},
    };
    // The sizes must match before the loop, which uses one index for both lists. This also makes a
    // newly added kind fail here until it gets a row.
    ASSERT_EQ(kinds.size(), allVaultKinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        const auto& [kind, raw, text, image] = kinds[i];
        SCOPED_TRACE(raw);
        EXPECT_EQ(allVaultKinds[i], kind);
        EXPECT_EQ(rawValue(kind), QString::fromLatin1(raw));
        EXPECT_EQ(vaultKindFromRawValue(QString::fromLatin1(raw)), kind);
        // The display label must not be accepted as a stored word, even where the two differ only
        // in case, as "Password" and "password" do.
        EXPECT_EQ(vaultKindFromRawValue(QString::fromLatin1(text)), std::nullopt);
        EXPECT_EQ(label(kind), QString::fromLatin1(text));
        EXPECT_EQ(symbol(kind), QString::fromLatin1(image));
    }

    const QList<VaultPurpose> expected = {
        {QString(), QStringLiteral("Anything")},
        {QStringLiteral("web.brave"), QStringLiteral("Web search · Brave")},
        {QStringLiteral("web.tavily"), QStringLiteral("Web search · Tavily")},
        {QStringLiteral("web.exa"), QStringLiteral("Web search · Exa")},
        {QStringLiteral("cloudflare"), QStringLiteral("Cloudflare")},
        {QStringLiteral("github"), QStringLiteral("GitHub")},
        {QStringLiteral("gitlab"), QStringLiteral("GitLab (base URL in notes)")},
    };
    // The order is compared too, with the empty purpose first.
    EXPECT_EQ(VaultPurpose::all(), expected);
}

TEST(ProxyServer, DecodeTable)
{
    // Tier words match exactly: "prod" is read, "Prod" and "production" are refused. Falling back
    // to the default dev tier for a misspelt word would treat a production server as a development
    // one. Environment values must be text, so the number 8080 is refused and not converted.
    const std::vector<DecodeCase> cases = {
        {"a command alone takes every default", R"({"command":"npx"})", R"({"command":"npx"})"},
        {"null tier gives dev", R"({"tier":null,"enabled":null,"env":null,"args":null})", "{}"},
        {"a full record, the id written upper case",
         R"({"id":"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d","name":"GitHub","command":"/usr/bin/gh-mcp",)"
         R"("args":["--stdio","--repo","a/b"],"env":{"GITHUB_TOKEN":"vault:GitHub token","LANG":"C"},)"
         R"("tier":"prod","enabled":false,"trustReadOnlyHints":true,"extra":"ignored"})",
         R"({"id":"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D","name":"GitHub","command":"/usr/bin/gh-mcp",)"
         R"("args":["--stdio","--repo","a/b"],"env":{"GITHUB_TOKEN":"vault:GitHub token","LANG":"C"},)"
         R"("tier":"prod","enabled":false,"trustReadOnlyHints":true})"},
        {"tier word outside the table", R"({"tier":"production"})", nullptr},
        {"tier in other case", R"({"tier":"Prod"})", nullptr},
        {"name as number", R"({"name":5})", nullptr},
        {"an argument that is a number", R"({"args":["a",1]})", nullptr},
        {"env value that is a number", R"({"env":{"PORT":8080}})", nullptr},
        {"env as a list", R"({"env":["A=1"]})", nullptr},
        {"enabled as text", R"({"enabled":"yes"})", nullptr},
    };
    test::checkDecodeTable<ProxyServer>(cases, emptyProxyServer, {{"id"}, {}, {}});
}

TEST(ProxyServer, ErrorsNeverCarryEnvironmentValues)
{
    // The nested object under the second variable makes decoding fail. The message may show
    // neither the values nor that variable's name, because error texts can end up in logs or on
    // screen.
    const auto bad = ProxyServer::fromJson(
        test::object(R"({"env":{"API_TOKEN":"sk-live-4f9a8b7c","BROKEN":{"nested":"sk-live-4f9a8b7c"}}})"));
    ASSERT_FALSE(bad.ok());
    EXPECT_FALSE(bad.error().message.contains(QStringLiteral("sk-live")));
    EXPECT_FALSE(bad.error().message.contains(QStringLiteral("BROKEN")));
}

TEST(ProxyServer, EqualityIgnoresTheOrderOfEnv)
{
    // The two inputs differ in the order of env and in the letter case of the id. Both ids are the
    // same UUID, so the records and their hashes must be equal.
    const auto a = ProxyServer::fromJson(test::object(
        R"({"id":"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d","command":"x","env":{"A":"1","B":"2","C":"3"}})"));
    const auto b = ProxyServer::fromJson(test::object(
        R"({"id":"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D","command":"x","env":{"C":"3","A":"1","B":"2"}})"));
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(qHash(*a), qHash(*b));

    ProxyServer built;
    built.id = a->id;
    built.command = QStringLiteral("x");
    // Inserted in the reverse of a's order, to show that a record built in code also compares
    // equal to a decoded one.
    built.env.insert(QStringLiteral("C"), QStringLiteral("3"));
    built.env.insert(QStringLiteral("B"), QStringLiteral("2"));
    built.env.insert(QStringLiteral("A"), QStringLiteral("1"));
    EXPECT_EQ(built, *a);

    ProxyServer changed = built;
    changed.env[QStringLiteral("B")] = QStringLiteral("20");
    EXPECT_NE(changed, *a);
    // Copied before built gets its own arguments, so the two records differ in nothing but the
    // order "2", "1" against "1", "2".
    ProxyServer reordered = built;
    reordered.args = {QStringLiteral("2"), QStringLiteral("1")};
    built.args = {QStringLiteral("1"), QStringLiteral("2")};
    EXPECT_NE(reordered, built) << "arguments keep their order";

    const auto back = ProxyServer::fromJson(built.toJson());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, built);
    // The 8 keys are the 7 in the string of defaults plus id, so a field added to the output has
    // to be added here as well.
    EXPECT_EQ(built.toJson().keys().size(), 8);
    EXPECT_EQ(built.toJson().value(QStringLiteral("id")).toString(), QStringLiteral("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"));
}
