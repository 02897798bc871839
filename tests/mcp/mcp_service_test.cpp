// The MCP service over recording endpoints: which endpoint runs, and what the windows are shown.
#include "platform/UserDefaults.h"
#include "mcp/McpService.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>


namespace {

// What every fake endpoint did, kept by the test.
struct Record {
    // Counts factory calls, while socketStarts counts start() calls. A service that fails once and
    // is started again shows up here as 2, because the factory runs for a new socket.
    int socketsMade = 0;
    int socketStarts = 0;
    int socketStops = 0;
    int socketDrains = 0;
    int listenerStarts = 0;
    int listenerStops = 0;
    // One entry for each startListener() call, failed ones included, because the port is stored
    // before the failure is looked at.
    std::vector<quint16> ports;
    std::optional<QString> socketFailure; // the next sockets fail to start with this
    // Read when startListener() runs, so a test may set or clear it after the service has been
    // built.
    std::optional<QString> listenerFailure;
    // The callback given to the newest socket. It lives here and not in FakeSocket, so a test can
    // still report a count after the service has stopped or been destroyed.
    std::function<void(int)> lastOnConnections;
};

// Keeps its counts in the test's Record, not in itself: the service owns the socket, and the test
// must be able to read the counts once the socket is gone.
class FakeSocket : public tmk::SocketEndpoint {
public:
    explicit FakeSocket(Record& record) : m_record(record) {}
    tmk::Result<void> start() override
    {
        // Counted before the failure check, so a failed attempt counts as a start too.
        ++m_record.socketStarts;
        if (m_record.socketFailure)
            return tmk::fail(*m_record.socketFailure);
        return {};
    }
    void drain() override { ++m_record.socketDrains; }
    void stop() override { ++m_record.socketStops; }

private:
    Record& m_record;
};

// The HTTP counterpart of FakeSocket. One instance is handed over when the service is built and
// serves all its starts, whereas sockets come from a factory.
class FakeListener : public tmk::HttpListener {
public:
    explicit FakeListener(Record& record) : m_record(record) {}
    tmk::Result<void> startListener(quint16 port) override
    {
        ++m_record.listenerStarts;
        m_record.ports.push_back(port);
        if (m_record.listenerFailure)
            return tmk::fail(*m_record.listenerFailure);
        return {};
    }
    void stopListener() override { ++m_record.listenerStops; }

private:
    Record& m_record;
};

// The fixture has the same name as the class it tests, so the real one has to be written
// tmk::McpService in here.
class McpService : public ::testing::Test {
protected:
    // A defaults file holding the given JSON text, or none when empty.
    void writeDefaults(const QByteArray& json)
    {
        // Returning early does not remove a file left by an earlier case. Tests that loop over
        // cases with no file must delete it themselves.
        if (json.isEmpty())
            return;
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    QString path() const { return dir.filePath(QStringLiteral("defaults.json")); }

    std::unique_ptr<tmk::McpService> makeService()
    {
        // Held by the fixture and not by the caller, so the defaults outlive the local service
        // that was given them. A test that wants stored values writes the file before calling
        // makeService().
        defaults = std::make_unique<tmk::UserDefaults>(path());
        // The factory runs when the service wants a socket, not here, so changes a test makes to
        // record between makeService() and start() still take effect.
        auto factory = [this](std::function<void(int)> onConnections) -> std::unique_ptr<tmk::SocketEndpoint> {
            ++record.socketsMade;
            record.lastOnConnections = std::move(onConnections);
            return std::make_unique<FakeSocket>(record);
        };
        return std::make_unique<tmk::McpService>(factory, std::make_unique<FakeListener>(record), *defaults, 7820);
    }

    QTemporaryDir dir;
    Record record;
    std::unique_ptr<tmk::UserDefaults> defaults;
};

// The value has to be a real JSON boolean: the text "true" and the number 1 leave HTTP off, just
// like a missing key. The socket server runs in every case, whatever the default says.
TEST_F(McpService, HttpRunsOnlyWhenTheDefaultIsTrue)
{
    struct Case {
        const char* name;
        QByteArray json;
        bool httpOn;
    };
    const std::vector<Case> cases = {
        {"no defaults file", "", false},
        {"no key", R"({"other":true})", false},
        {"text", R"({"httpEnabled":"true"})", false},
        {"number", R"({"httpEnabled":1})", false},
        {"false", R"({"httpEnabled":false})", false},
        {"true", R"({"httpEnabled":true})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, and an empty text writes nothing, so the file of the case
        // before has to go first.
        QFile::remove(path());
        record = {};
        // A failed ASSERT inside writeDefaults() returns from that helper alone. This wrapper ends
        // the test as well.
        ASSERT_NO_FATAL_FAILURE(writeDefaults(c.json));
        auto service = makeService();
        EXPECT_EQ(service->httpEnabled(), c.httpOn);
        service->start();
        EXPECT_TRUE(service->socketRunning());
        EXPECT_EQ(service->httpRunning(), c.httpOn);
        EXPECT_EQ(record.listenerStarts, c.httpOn ? 1 : 0);
        if (c.httpOn) {
            // Guards the index below: with no recorded port, ports[0] would read outside the
            // vector.
            ASSERT_EQ(record.ports.size(), 1u);
            EXPECT_EQ(record.ports[0], 7820);
        }
        EXPECT_EQ(service->lastError(), std::nullopt);
    }
}

// A second start() while both endpoints run must neither build another socket nor touch the
// listener, which would cut off HTTP clients.
TEST_F(McpService, StartingTwiceKeepsOneSocketServerAndLeavesHttpAlone)
{
    writeDefaults(R"({"httpEnabled":true})");
    auto service = makeService();
    service->start();
    // Starting may itself stop the listener, so the number is taken here as a baseline and not
    // assumed to be 0.
    const int stopsAfterFirst = record.listenerStops;
    service->start();
    EXPECT_EQ(record.socketsMade, 1);
    EXPECT_EQ(record.socketStarts, 1);
    EXPECT_EQ(record.listenerStarts, 1);
    EXPECT_EQ(record.listenerStops, stopsAfterFirst);
    EXPECT_TRUE(service->socketRunning());
    EXPECT_TRUE(service->httpRunning());
}

TEST_F(McpService, SwitchingHttpOnAndOff)
{
    auto service = makeService();
    // Gives the service an error that has nothing to do with HTTP, to show below that switching
    // HTTP off does not wipe it.
    record.socketFailure = QStringLiteral("Could not listen on the local socket.");
    service->start();
    ASSERT_EQ(service->lastError(), QStringLiteral("Could not listen on the local socket."));

    // Off while it never ran: stopped all the same, and the error stays.
    const int stopsBefore = record.listenerStops;
    service->setHttpEnabled(false);
    EXPECT_FALSE(service->httpRunning());
    EXPECT_EQ(record.listenerStops, stopsBefore + 1);
    EXPECT_EQ(service->lastError(), QStringLiteral("Could not listen on the local socket."));

    // On: stored, started once; on again changes nothing.
    QSignalSpy running(service.get(), &tmk::McpService::httpRunningChanged);
    service->setHttpEnabled(true);
    EXPECT_TRUE(service->httpRunning());
    EXPECT_EQ(record.listenerStarts, 1);
    // A second UserDefaults on the same path shows that the choice reached the file and not just
    // the service's own object.
    EXPECT_EQ(tmk::UserDefaults(path()).boolValue(QStringLiteral("httpEnabled")), true);
    service->setHttpEnabled(true);
    EXPECT_EQ(record.listenerStarts, 1);
    EXPECT_EQ(running.count(), 1);

    // Off: the listener stops and the choice is kept for the next launch.
    const int stops = record.listenerStops;
    service->setHttpEnabled(false);
    EXPECT_FALSE(service->httpRunning());
    EXPECT_EQ(record.listenerStops, stops + 1);
    EXPECT_EQ(tmk::UserDefaults(path()).boolValue(QStringLiteral("httpEnabled")), false);
    EXPECT_EQ(running.count(), 2);
}

// The socket is started before the listener, so when both fail the listener's text is the one
// left. Listener errors get the prefix "Local URL: ", while socket errors are shown as they are.
TEST_F(McpService, LastErrorShowsTheLatestFailure)
{
    struct Case {
        const char* name;
        std::optional<QString> socketFailure;
        std::optional<QString> listenerFailure;
        bool socketRunning;
        bool httpRunning;
        std::optional<QString> lastError;
    };
    const QString socketText = QStringLiteral("Could not open the local socket (File name too long).");
    const std::vector<Case> cases = {
        {"both start", std::nullopt, std::nullopt, true, true, std::nullopt},
        {"socket fails, HTTP starts", socketText, std::nullopt, false, true, socketText},
        {"socket starts, HTTP fails", std::nullopt, QStringLiteral("The bound address is already in use"), true, false,
         QStringLiteral("Local URL: The bound address is already in use")},
        {"both fail: HTTP came last", socketText, QStringLiteral("The address is protected"), false, false,
         QStringLiteral("Local URL: The address is protected")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        // Has to come before the failures are set, since it clears them too.
        record = {};
        writeDefaults(R"({"httpEnabled":true})");
        record.socketFailure = c.socketFailure;
        record.listenerFailure = c.listenerFailure;
        auto service = makeService();
        service->start();
        EXPECT_EQ(service->socketRunning(), c.socketRunning);
        EXPECT_EQ(service->httpRunning(), c.httpRunning);
        EXPECT_EQ(service->lastError(), c.lastError);
    }
}

TEST_F(McpService, FailedSocketStartIsRetriedByTheNextStartWhichClearsTheError)
{
    auto service = makeService();
    record.socketFailure = QStringLiteral("Could not create the local socket.");
    service->start();
    EXPECT_FALSE(service->socketRunning());
    // A socket that failed to start is dropped without stop() being called on it.
    EXPECT_EQ(record.socketStops, 0);

    record.socketFailure.reset();
    QSignalSpy errors(service.get(), &tmk::McpService::lastErrorChanged);
    service->start();
    // The failed socket is not tried again: the second start() asks the factory for a fresh one,
    // making 2.
    EXPECT_EQ(record.socketsMade, 2);
    EXPECT_TRUE(service->socketRunning());
    EXPECT_EQ(service->lastError(), std::nullopt);
    // The spy was created after the failure, so the one signal is the change from the error text
    // to none.
    EXPECT_EQ(errors.count(), 1);
}

TEST_F(McpService, StopTakesBothDownAndANewStartBuildsANewSocketServer)
{
    writeDefaults(R"({"httpEnabled":true})");
    auto service = makeService();
    service->start();
    // Plays the part of a socket server reporting three open connections.
    record.lastOnConnections(3);
    ASSERT_EQ(service->openConnections(), 3);

    service->stop();
    EXPECT_FALSE(service->socketRunning());
    EXPECT_FALSE(service->httpRunning());
    EXPECT_EQ(record.socketStops, 1);
    EXPECT_GE(record.listenerStops, 1);
    // Closing connections still report after stop.
    EXPECT_EQ(service->openConnections(), 3);
    // This is still the first socket's callback, since no new one has been made. It must keep
    // working after stop(), or the count would stay at 3.
    record.lastOnConnections(0);
    EXPECT_EQ(service->openConnections(), 0);

    service->start();
    EXPECT_EQ(record.socketsMade, 2);
    EXPECT_EQ(record.listenerStarts, 2);
    EXPECT_TRUE(service->socketRunning());
    EXPECT_TRUE(service->httpRunning());
}

// Quitting has two steps: drain() ends HTTP at once but keeps the socket server running, then
// stopWhenIdle() stops it when the count reaches 0 or the limit passes.
TEST_F(McpService, QuitDrainsFirstAndStopsOnceTheLastConnectionHasClosedOrTimeIsUp)
{
    struct Case {
        const char* name;
        int open;            // connections when the quit begins
        bool lastOneCloses;  // the count falls to 0 while the service waits
        bool stopsBeforeTheLimit;
    };
    const std::vector<Case> cases{
        {"nothing open", 0, false, true},
        {"the last one closes", 2, true, true},
        {"one stays open", 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record = Record{};
        writeDefaults(R"({"httpEnabled":true})");
        auto service = makeService();
        service->start();
        record.lastOnConnections(c.open);

        service->drain();
        EXPECT_EQ(record.socketDrains, 1);
        EXPECT_EQ(record.socketStops, 0);
        EXPECT_GE(record.listenerStops, 1);
        EXPECT_FALSE(service->httpRunning());
        EXPECT_TRUE(service->socketRunning()) << "still writing what it owes";

        bool stopped = false;
        // 60 s is far beyond the 10 s wait below, so a stop within it must come from the count
        // reaching 0. The 50 ms limit is short enough to run out while one connection stays open.
        const auto limit = c.stopsBeforeTheLimit ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(50);
        // The service, limit and flag are passed as parameters, not captured: the lambda object is
        // gone at the end of this statement, while the coroutine may still be suspended and would
        // be left with dangling captures.
        auto stopping = [](tmk::McpService& s, std::chrono::milliseconds l, bool& flag) -> QCoro::Task<> {
            co_await s.stopWhenIdle(l);
            flag = true;
        }(*service, limit, stopped);
        if (c.lastOneCloses) {
            // Gives the waiting coroutine a chance to run, so that the check below would catch a
            // stop with 2 connections still open.
            QCoreApplication::processEvents();
            EXPECT_FALSE(stopped);
            // Passes through 1 on the way to 0, since one connection closing is not enough to
            // stop.
            record.lastOnConnections(1);
            record.lastOnConnections(0);
        }
        // Runs the event loop while it waits, which the timer and the resumed coroutine need.
        ASSERT_TRUE(QTest::qWaitFor([&] { return stopped; }, 10000));
        EXPECT_EQ(record.socketStops, 1);
        EXPECT_FALSE(service->socketRunning());
    }
}

TEST_F(McpService, ConnectionCountHoldsTheServiceWeakly)
{
    auto service = makeService();
    service->start();
    QSignalSpy counts(service.get(), &tmk::McpService::openConnectionsChanged);
    record.lastOnConnections(2);
    // The same count again is no change, so the spy stays at 1.
    record.lastOnConnections(2);
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(tmk::McpService::shared(), service.get());

    // The callback outlives the service here, so it may not keep the service alive or reach into
    // it once it is destroyed.
    service.reset();
    EXPECT_EQ(tmk::McpService::shared(), nullptr);
    record.lastOnConnections(1); // the service has gone: nothing happens
}

} // namespace
