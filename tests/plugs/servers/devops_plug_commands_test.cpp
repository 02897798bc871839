// docker and kubectl through fake programs: on this computer (the words that run, the risk they
// are judged by, the refusals) and on a saved server over a real sshd.
#include "DevOpsCalls.h"
#include "SshWorld.h"

#include "platform/MemorySecretBackend.h"
#include "plugs/servers/DevOpsPlug.h"
#include "safety/ShellCommandRisk.h"
#include "support/FakeDevOpsPrograms.h"
#include "tools/ResolveConnection.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace {

using namespace tmk;
using namespace tmk::test;

// The plug on the fakes.
struct DevOpsOnFakes : DevOpsCalls {
    // Notes the words each program was last started with. arguments() has no value until a program
    // runs, which is how the tests prove that nothing ran.
    FakeDevOpsPrograms fakes;

    // Can be called again inside a test: the new plug is built first, then replaces the old one.
    // An empty list means that no program can be found on this computer.
    void make(Store& store, std::optional<QStringList> folders)
    {
        DevOpsPlug::Options options;
        options.programFolders = std::move(folders);
        plug = std::make_unique<DevOpsPlug>(store, options);
    }
};

// The plug lives in a base class and would outlive the store, a member here, if teardown were left
// to the destructors. TearDown therefore resets them by hand.
class DevOpsPlugCommands : public ::testing::Test, protected DevOpsOnFakes {
protected:
    void SetUp() override
    {
        Keychain::setBackend(std::make_shared<MemorySecretBackend>());
        store = std::make_unique<Store>(Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }, {}});
        ActivityFrames::setShared(&frames);
        make(*store, QStringList{fakes.folder()});
    }
    void TearDown() override
    {
        // The plug was built on the store, so it goes before the store does.
        plug.reset();
        ActivityFrames::setShared(nullptr);
        store.reset();
        Keychain::setBackend(nullptr);
    }

    QTemporaryDir folder;
    std::unique_ptr<Store> store;
};

TEST_F(DevOpsPlugCommands, OnThisComputerTheWordsRunAsTheyAreJudged)
{
    // One call and what must come of it: input is the text shown to the user, words are the
    // arguments the program receives, and verdict is the risk the call must carry.
    struct Case {
        QString tool;
        QJsonObject args;
        QString input;
        QStringList words;
        ShellCommandRisk verdict;
    };
    const ShellCommandRisk reads{Risk::Read, "Reads containers"};
    // The context goes in front of the other words and is quoted in the shown text only when it
    // needs it: my ctx gets quotes, prod-eu/admin@x does not. An empty context adds nothing. The
    // verdict is that of the command without its context.
    const QList<Case> cases{
        {"docker", {{"args", "logs --tail 200 web"}}, "docker logs --tail 200 web", {"logs", "--tail", "200", "web"}, reads},
        {"docker", {{"args", " ps "}}, "docker ps", {"ps"}, reads},
        // The splitter reads the backslash inside quotes as an escape: rm runs, and rm is judged.
        {"docker", {{"args", R"("r\m" -f web)"}}, R"(docker "r\m" -f web)", {"rm", "-f", "web"},
         classifyShellCommand("docker rm -f web")},
        {"kubectl", {{"args", "get pods"}, {"context", "my ctx"}}, "kubectl --context 'my ctx' get pods",
         {"--context", "my ctx", "get", "pods"}, classifyShellCommand("kubectl get pods")},
        {"kubectl", {{"args", "get pods"}, {"context", "prod-eu/admin@x"}}, "kubectl --context prod-eu/admin@x get pods",
         {"--context", "prod-eu/admin@x", "get", "pods"}, classifyShellCommand("kubectl get pods")},
        {"kubectl", {{"args", "delete pod 'web 1'"}, {"context", ""}}, "kubectl delete pod 'web 1'", {"delete", "pod", "web 1"},
         classifyShellCommand("kubectl delete pod web")},
    };
    // Pins the quoted rm case to a literal verdict, since the other rows compare with whatever the
    // classifier returns. The index is a position in the list, so a row added above it must move
    // it.
    EXPECT_EQ(cases[2].verdict, (ShellCommandRisk{Risk::Destructive, "Removes or stops containers"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        // Without this, the words of the previous row would still be there and the check that
        // prepare runs nothing would fail.
        fakes.forget();
        const Prepared p = prepare(c.tool, c.args);
        EXPECT_EQ(p.title, c.tool + " on this computer");
        EXPECT_EQ(p.input, c.input);
        EXPECT_EQ(p.risk, c.verdict.risk);
        EXPECT_EQ(p.reason, c.verdict.reason);
        EXPECT_FALSE(p.connection.has_value());
        EXPECT_FALSE(p.tier.has_value());
        EXPECT_TRUE(p.targetName.isEmpty());
        EXPECT_FALSE(p.snapshot);
        ApprovalPreview preview;
        preview.summary = c.verdict.reason;
        preview.note = "Can't be undone automatically.";
        EXPECT_EQ(QCoro::waitFor(p.preview()), preview);
        EXPECT_FALSE(fakes.arguments(c.tool).has_value()) << "prepare runs nothing";
        const RunOutput out = runCall(p);
        // The program gets separate words with the quotes gone: 'web 1' in the shown text arrives
        // as the single argument web 1.
        EXPECT_EQ(fakes.arguments(c.tool), c.words);
        EXPECT_EQ(out.result.text, "exit 0\n" + QString::fromUtf8(FakeDevOpsPrograms::listing));
        EXPECT_EQ(*out.result.structured, (QJsonObject{{"exitCode", 0}}));
        EXPECT_FALSE(out.result.isError);
        EXPECT_FALSE(out.undo.has_value());
    }
}

TEST_F(DevOpsPlugCommands, RefusalsOnThisComputerRunNothing)
{
    // Each of the first six rows uses shell syntax: a pipe, a redirection, a semicolon, a double
    // ampersand, backticks and a substitution. Blank args count as missing, and an empty target
    // still means this computer.
    const QString oneCommand = "On this computer, pass one docker command without pipes or redirection.";
    const QList<QPair<QJsonObject, QString>> cases{
        {{{"args", "ps | head -1"}}, oneCommand},
        {{{"args", "logs web > f"}}, oneCommand},
        {{{"args", "ps; rm -f web"}}, oneCommand},
        {{{"args", "ps && rm -f web"}}, oneCommand},
        {{{"args", "logs `cat f`"}}, oneCommand},
        {{{"args", "logs $(cat f)"}}, oneCommand},
        {{{"args", "   "}}, "Missing argument \"args\"."},
        {{{"target", ""}}, "Missing argument \"args\"."},
    };
    for (const auto& [args, expected] : cases) {
        SCOPED_TRACE(QJsonDocument(args).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(failure("docker", args), expected);
    }
    EXPECT_EQ(failure("kubectl", {{"args", "get pods | head"}, {"context", "x"}}),
              "On this computer, pass one kubectl command without pipes or redirection.");
    EXPECT_EQ(failure("helm", {{"args", "list"}}), "Unknown tool helm.");
    // Covers all the refusals above at once, since nothing calls forget() in between.
    EXPECT_FALSE(fakes.arguments("docker") || fakes.arguments("kubectl"));

    // With no folders the same piped command gets the other sentence, which shows which check
    // comes first.
    make(*store, QStringList{});
    EXPECT_EQ(failure("kubectl", {{"args", "get pods | head"}}),
              "kubectl is not installed on this computer. Pass a saved server as target to run it there.")
        << "the program is looked for before the command is checked";

    // The first executable file of the folders is the program.
    QTemporaryDir first;
    // A file created this way has no execute permission, so the search must pass over it and go on
    // to the next folder.
    QFile plain(first.path() + "/docker");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\necho not me\n");
    plain.close();
    // Folders usually do carry the execute permission, so that bit alone is not enough to
    // recognise a program.
    ASSERT_TRUE(QDir().mkdir(first.path() + "/kubectl"));
    make(*store, QStringList{first.path(), fakes.folder()});
    // The listing comes from the fake in the second folder; the plain file would have printed "not
    // me".
    EXPECT_EQ(call("docker", {{"args", "ps"}}).result.text, "exit 0\n" + QString::fromUtf8(FakeDevOpsPrograms::listing));
    call("kubectl", {{"args", "version"}});
    EXPECT_EQ(fakes.arguments("kubectl"), QStringList{"version"}) << "a folder of that name is not a program";
}

TEST_F(DevOpsPlugCommands, ResultsCarryTheExitAndTheNewestOutput)
{
    // A nonzero exit is a result marked as an error, not an exception, so the output stays
    // readable next to the code.
    fakes.answer("docker", "pulling\nError: no such image\n", 3);
    const RunOutput failed = call("docker", {{"args", "pull nothing"}});
    EXPECT_EQ(failed.result.text, "exit 3\npulling\nError: no such image\n");
    EXPECT_TRUE(failed.result.isError);
    EXPECT_EQ(*failed.result.structured, (QJsonObject{{"exitCode", 3}}));
    EXPECT_EQ(framesOfEvent(), "pulling\nError: no such image\n") << "live output reaches the call's event";

    // 30,001 characters keep the last 30,000, counted as the user sees them.
    const QString face = QString::fromUtf8("\xf0\x9f\x99\x82"); // one character, two code units
    // This is 60,001 code units. Cutting at 30,000 code units would leave only 15,000 faces;
    // counting characters drops just the X.
    fakes.answer("docker", ("X" + face.repeated(30'000)).toUtf8());
    EXPECT_EQ(call("docker", {{"args", "logs web"}}).result.text, "exit 0\n" + face.repeated(30'000));

    // Past the runner's cap the kept text would stop at its first 2 MB: the tail is the newest.
    const QByteArray lines = QByteArray("0123456789abcdef\n").repeated(150'000) + "the last line\n";
    fakes.answer("docker", lines);
    const QString text = call("docker", {{"args", "logs web"}}).result.text;
    EXPECT_TRUE(text.endsWith("0123456789abcdef\nthe last line\n")) << text.right(60).toStdString();
    // The exit line comes on top of the 30,000 characters. The text is plain ASCII, so size()
    // counts characters here.
    EXPECT_EQ(text.size(), QString("exit 0\n").size() + 30'000);
}

// The same tools on a saved server: the command text runs in its shell, through ssh.
class DevOpsPlugCommandsOnServer : public SshWorld, protected DevOpsOnFakes {
protected:
    void SetUp() override
    {
        // The fakes come first, so a bare docker on the server finds them, while the system
        // folders still supply head. The path is set before the base class sets up.
        bed.setRemotePath(fakes.folder() + ":/usr/bin:/bin");
        SshWorld::SetUp();
        ActivityFrames::setShared(&frames);
        make(*store, QStringList{}); // nothing here: every run must go to the server
    }
    void TearDown() override
    {
        // The plug uses the store of SshWorld, so it must be gone before the base class tears
        // down.
        plug.reset();
        ActivityFrames::setShared(nullptr);
        SshWorld::TearDown();
    }
};

TEST_F(DevOpsPlugCommandsOnServer, TheCommandTextRunsThroughSsh)
{
    const Connection box = server("demo-box");
    const Prepared piped = prepare("docker", {{"args", "ps | head -1"}, {"target", "demo-box"}});
    EXPECT_EQ(piped.title, "docker on demo-box");
    // The pipe that is refused on this computer is accepted here, because a shell on the server
    // reads it.
    EXPECT_EQ(piped.input, "docker ps | head -1");
    ASSERT_TRUE(piped.connection.has_value());
    EXPECT_EQ(piped.connection->id, box.id);
    EXPECT_EQ(piped.risk, classifyShellCommand("docker ps | head -1").risk);
    EXPECT_EQ(QCoro::waitFor(piped.preview())->note, "Can't be undone automatically.");
    const RunOutput out = runCall(piped);
    // head -1 leaves only the first line of the listing, so the pipe really ran.
    EXPECT_EQ(out.result.text, "exit 0\n" + QString::fromUtf8(FakeDevOpsPrograms::listing).section('\n', 0, 0) + "\n");
    // The shell kept the pipe for itself: docker saw one word.
    EXPECT_EQ(fakes.arguments("docker"), QStringList{"ps"});
    EXPECT_EQ(framesOfEvent(), QString::fromUtf8(FakeDevOpsPrograms::listing).section('\n', 0, 0) + "\n");

    // The remote shell takes the quoted context apart again.
    fakes.answer("kubectl", "nope\n", 3);
    const RunOutput kube = call("kubectl", {{"args", "get pods"}, {"context", "my ctx"}, {"target", "demo-box"}});
    EXPECT_EQ(fakes.arguments("kubectl"), (QStringList{"--context", "my ctx", "get", "pods"}));
    EXPECT_EQ(kube.result.text, "exit 3\nnope\n");
    EXPECT_TRUE(kube.result.isError);
}

TEST_F(DevOpsPlugCommandsOnServer, ServerLookupsAndEndpointsFailAsTheirOwners)
{
    // The expected sentence is taken from the resolver itself, so the test holds when its wording
    // changes. If nothing is thrown, lookup stays empty and the assertion below stops the test.
    QString lookup;
    try {
        resolveConnection("nowhere", {ConnectionKind::Ssh}, *store);
    } catch (const ToolError& e) {
        lookup = e.description();
    }
    ASSERT_FALSE(lookup.isEmpty());
    EXPECT_EQ(failure("docker", {{"args", "ps"}, {"target", "nowhere"}}), lookup);

    Connection keyless = server("keyless-box", 0, AuthMethod::VaultKey);
    keyless.keyID = QUuid::createUuid(); // nothing stored under it
    // The plug finds the server by name in the store, so the changed key id has to be saved there.
    store->upsertConnection(keyless);
    // Preparing succeeds without the key; the failure comes only when the call runs.
    const Prepared p = prepare("docker", {{"args", "ps"}, {"target", "keyless-box"}});
    QString endpointSentence;
    try {
        waitForTask(SSHEndpoint::make(keyless, *store));
    } catch (const SSHError& e) {
        endpointSentence = e.description();
    }
    ASSERT_FALSE(endpointSentence.isEmpty());
    try {
        runCall(p);
        ADD_FAILURE() << "ran without its key";
    } catch (const ToolError& e) {
        // The endpoint throws an SSHError, but the call must end in a ToolError with the same
        // sentence. Another exception type would escape this handler and fail the test.
        EXPECT_EQ(e.description(), endpointSentence);
    }
    EXPECT_FALSE(fakes.arguments("docker").has_value());
}

} // namespace
