// The phone relay against a real folder zone, with an injected clock and timers, a real approval
// center and a phone that writes into the zone as the companion app would.
#include "platform/FolderRecordZone.h"
#include "platform/Json.h"
#include "platform/MemorySecretBackend.h"
#include "platform/UserDefaults.h"
#include "safety/ApprovalSigning.h"
#include "safety/CloudRelay.h"
#include "safety/TrustedDevices.h"
#include "state/Keychain.h"
#include "support/TaskWait.h"
#include "support/QtPrint.h"
#include "support/TestPhone.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using tmk::ApprovalAnswer;
using tmk::ApprovalCenter;
using tmk::ApprovalRequest;
using tmk::ApprovalSigning;
using tmk::OwnerCheck;
using tmk::Result;
using tmk::TrustedDevice;
using tmk::ZoneChanges;
using tmk::ZoneError;
using tmk::ZoneRecord;
using tmk::ZoneValue;
using tmk::test::TestPhone;
using tmk::test::waitForTask;

namespace tmk {
// Must live in ApprovalAnswer's own namespace, where GoogleTest finds it by argument lookup; a
// failed comparison then prints the kind and the text instead of raw bytes.
void PrintTo(const ApprovalAnswer& a, std::ostream* out)
{
    *out << (a.kind == ApprovalAnswer::Kind::Deny ? "deny " : a.kind == ApprovalAnswer::Kind::Approve ? "approve " : "always ")
         << a.text.toStdString();
}
} // namespace tmk

namespace {

// Where the test clock stands at nowMs 0. Using a fixed moment, tests can compare times exactly.
const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(1774001730'000, Qt::UTC);

// Single-shot timers on the test's clock.
struct FakeTimers {
    struct Timer {
        // An absolute time in the units of nowMs, not a delay.
        qint64 due;
        int order;
        std::function<void()> fire;
    };
    qint64 nowMs = 0;
    // Rises with each timer started and breaks ties between equal due times.
    int order = 0;
    std::vector<Timer> pending;

    // The factory only records the timer; nothing fires until advance() reaches it. It captures
    // this, so the FakeTimers must outlive whatever holds the factory.
    ApprovalCenter::TimerFactory factory()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> fire) {
            pending.push_back({nowMs + delay.count(), order++, std::move(fire)});
        };
    }
    QDateTime now() const { return epoch.addMSecs(nowMs); }
    // Fires what falls due, in order, up to ms from now.
    void advance(qint64 ms)
    {
        const qint64 target = nowMs + ms;
        // Searches anew in each round, because a callback may have started a timer that is also
        // due before target.
        for (;;) {
            auto next = std::min_element(pending.begin(), pending.end(), [](const Timer& a, const Timer& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (next == pending.end() || next->due > target)
                break;
            // The clock stands at the timer's own due time while it fires, so a timer started
            // inside counts from there. max() keeps the clock from running back when a due time
            // has already passed.
            nowMs = std::max(nowMs, next->due);
            // Taken out and erased before the call: the callback may append to pending, which
            // would invalidate next.
            auto fire = std::move(next->fire);
            pending.erase(next);
            fire();
        }
        nowMs = target;
    }
    // Goes on until no timer is left, so a callback that starts another timer without end would
    // never let it return. TearDown therefore drops the relay first.
    void fireAll()
    {
        while (!pending.empty())
            advance(pending.front().due - nowMs + 1'000'000);
    }
};

// The folder zone, with faults to inject and a save that can be held.
class ScriptedZone : public tmk::RecordZone {
    Q_OBJECT
public:
    explicit ScriptedZone(QString sync) : inner(std::move(sync), tmk::FolderRecordZone::Options{200, 600'000}) {}

    QCoro::Task<Result<Account, ZoneError>> accountStatus() override
    {
        // Raised for the whole call, across its suspension, so that drain() can tell when no zone
        // call is under way. Every way out has to lower it again.
        ++busy;
        auto r = co_await inner.accountStatus();
        --busy;
        co_return r;
    }
    QCoro::Task<Result<void, ZoneError>> saveZone() override
    {
        ++busy;
        auto r = co_await inner.saveZone();
        --busy;
        co_return r;
    }
    QCoro::Task<Result<ZoneChanges, ZoneError>> fetchChanges(std::optional<QByteArray> token) override
    {
        ++busy;
        // Counted before the inner call, so a fetch that fails counts as well.
        ++fetches;
        auto r = co_await inner.fetchChanges(token);
        --busy;
        co_return r;
    }
    QCoro::Task<Result<void, ZoneError>> modify(QList<ZoneRecord> save, QStringList remove) override
    {
        ++busy;
        ++modifies;
        // Noted before any hold or fault, so tests see what was asked for even if it never reached
        // the folder.
        lastSaved = save;
        lastRemoved = remove;
        // Only calls that save are held. A pure delete goes through, which lets a test settle a
        // request while its save hangs.
        if (holdSaves && !save.isEmpty()) {
            ++held;
            // Suspends until a test emits released(). busy stays raised meanwhile, so drain()
            // can't finish during a hold.
            co_await qCoro(this, &ScriptedZone::released);
        }
        // The injected fault returns without touching the folder, and stays in force for each
        // later call until it is cleared.
        if (failModify) {
            --busy;
            co_return *failModify;
        }
        auto r = co_await inner.modify(save, remove);
        --busy;
        co_return r;
    }

    // Public so that tests can reach the real folder or call the zone without being counted.
    tmk::FolderRecordZone inner;
    int busy = 0;
    int fetches = 0;
    int modifies = 0;
    // Tells a test that a save has reached the hold, which is the moment to act on it.
    int held = 0;
    bool holdSaves = false;
    std::optional<ZoneError> failModify;
    QList<ZoneRecord> lastSaved;
    QStringList lastRemoved;

Q_SIGNALS:
    void released();
};

// Wires one relay to a real folder, a real center and an in-memory keyring, all on the fake clock.
// Data from a phone enters as files in the shared sync folder; answers leave through the center.
class CloudRelay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        sync = dir.filePath("Sync");
        backend = std::make_shared<tmk::MemorySecretBackend>();
        tmk::Keychain::setBackend(backend);
        zone = std::make_unique<ScriptedZone>(sync);
        defaults = std::make_unique<tmk::UserDefaults>(dir.filePath("defaults.json"));
        // startTimer drops its callback, so the center never times a request out here; timers that
        // fire belong to the relay. confirmOwner notes its reason and returns whatever ownerAnswer
        // holds at that moment.
        center = std::make_unique<ApprovalCenter>(ApprovalCenter::Options{
            .now = [this] { return timers.now(); },
            .startTimer = [](std::chrono::milliseconds, std::function<void()>) {},
            .timeoutOutcome = {},
            .approvalTimeout = {},
            .confirmOwner = [this](QString reason) -> QCoro::Task<OwnerCheck> {
                ownerReasons << reason;
                co_return ownerAnswer;
            },
        });
        devices = std::make_unique<tmk::TrustedDevices>();
        waitForTask(devices->load());
        makeRelay();
    }
    void TearDown() override
    {
        // The tests' hooks capture their locals.
        if (relay) {
            relay->confirmNewDevice = {};
            relay->offerNewDevice = {};
            relay->onIgnoredAnswer = {};
        }
        // A save still held would keep busy above zero and run drain() into its time limit.
        if (zone)
            Q_EMIT zone->released();
        // Answers every request still waiting, so the coroutines kept in waits can end before they
        // are cleared.
        center->denyAll(QStringLiteral("test over"));
        drain();
        // The relay goes before the last timers fire: a loop that wakes then finds it gone and
        // ends instead of waiting again.
        relay.reset();
        timers.fireAll();
        drain();
        waits.clear();
        tmk::Keychain::setBackend(nullptr);
    }
    // Also called in the middle of a test to replace the relay over the same zone, center and
    // devices, as a restart would.
    void makeRelay()
    {
        relay = std::make_unique<tmk::CloudRelay>(tmk::CloudRelay::Options{
            .zone = zone.get(),
            .now = [this] { return timers.now(); },
            .startTimer = timers.factory(),
            .defaults = defaults.get(),
            .center = center.get(),
            .devices = devices.get(),
            .applySyncPayload = [this](const QByteArray& bytes) { applied << bytes; },
        });
        // Holds a bare pointer, so it has to be set again for each new relay, and the center must
        // not retire a request once the relay is gone.
        center->onRetire = [r = relay.get()](const QUuid& id) { r->retire(id); };
    }
    // Lets every zone call under way finish.
    void drain()
    {
        // One quiet moment isn't enough: processing events may resume a coroutine that starts the
        // next zone call, so the wait is repeated.
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !zone || zone->busy == 0; }, 5000));
            QCoreApplication::processEvents();
        }
    }
    void advance(qint64 ms)
    {
        // Work under way must reach its timer before the clock moves, or it would start counting
        // too late. The second drain lets the calls those timers started finish.
        drain();
        timers.advance(ms);
        drain();
    }
    // True when the sync brought changes. It is false for an unchanged zone and for a failed one
    // alike, so tests look at the status to tell them apart.
    bool sync_() { return waitForTask(relay->syncNow()); }

    ApprovalRequest request(QString title = QStringLiteral("Write to stage-db"))
    {
        ApprovalRequest r;
        r.id = QUuid::createUuid();
        r.clientName = "Claude";
        r.clientKey = "claude";
        r.tool = "fake_write";
        r.plug = "testhub";
        r.title = title;
        r.input = "input";
        r.connectionName = "stage-db";
        r.tier = tmk::Tier::Staging;
        r.risk = tmk::Risk::Write;
        r.reason = "Writes need approval";
        r.createdAt = timers.now();
        r.deadline = timers.now().addSecs(120);
        return r;
    }
    // Puts the request in the center, publishes it, and keeps its answer.
    std::shared_ptr<std::optional<ApprovalAnswer>> ask(const ApprovalRequest& r, bool publish = true)
    {
        // Shared between the coroutine and the test, and stays empty until the center answers.
        auto answer = std::make_shared<std::optional<ApprovalAnswer>>();
        // The coroutine gets everything as parameters, which are copied into its frame. Captures
        // would live in the temporary lambda, which is gone by the time the coroutine resumes.
        waits.push_back([](ApprovalCenter* c, ApprovalRequest r, std::shared_ptr<std::optional<ApprovalAnswer>> out)
                            -> QCoro::Task<> { *out = co_await c->request(r); }(center.get(), r, answer));
        // Without publishing, the request waits in the center only and no record is written.
        if (publish)
            waitForTask(relay->publish(r));
        return answer;
    }
    // A name that differs from the phone's own lets a test see which of the two is shown.
    void trustPhone(TestPhone& phone, QString name = {})
    {
        waitForTask(devices->trust(TrustedDevice{phone.id(), name.isEmpty() ? phone.name() : name,
                                                 phone.key().publicKey(), timers.now()}));
    }
    // Puts the phone on the test clock; with the real time its signed answers would fall outside
    // the accepted window.
    void tick(TestPhone& phone)
    {
        phone.clock = [this] { return timers.now(); };
    }
    QString name(const ApprovalRequest& r) const { return tmk::json::uuidText(r.id); }

    QTemporaryDir dir;
    QString sync;
    FakeTimers timers;
    std::shared_ptr<tmk::MemorySecretBackend> backend;
    std::unique_ptr<ScriptedZone> zone;
    std::unique_ptr<tmk::UserDefaults> defaults;
    std::unique_ptr<ApprovalCenter> center;
    std::unique_ptr<tmk::TrustedDevices> devices;
    std::unique_ptr<tmk::CloudRelay> relay;
    QList<QByteArray> applied;
    QStringList ownerReasons;
    // Read at each owner check, so a test may change it between requests.
    OwnerCheck ownerAnswer = OwnerCheck::confirmed();
    // Keeps the waiting coroutines alive. Being the last member it would also be destroyed first,
    // before the center they wait on.
    std::vector<QCoro::Task<>> waits;
};

TEST_F(CloudRelay, StatusesOfTheZoneCheckAndTheFetch)
{
    EXPECT_EQ(relay->status(), "Not connected yet");
    ::mkdir(QFile::encodeName(sync).constData(), 0700);
    ::chmod(QFile::encodeName(sync).constData(), 0777);
    // With mode 0777 the folder fails the zone check, so the sync stops before any fetch.
    EXPECT_FALSE(sync_());
    EXPECT_EQ(relay->status(), tmk::CloudRelay::setUpText);
    EXPECT_EQ(zone->fetches, 0);
    EXPECT_FALSE(relay->zoneReady());

    ::chmod(QFile::encodeName(sync).constData(), 0700);
    EXPECT_FALSE(sync_()); // an empty zone: nothing changed
    EXPECT_EQ(relay->status(), "Syncing through the sync folder");
    EXPECT_TRUE(relay->zoneReady());
    // A sync that finds nothing new still counts as a sync.
    EXPECT_TRUE(relay->lastSync().has_value());

    // A damaged zone file once the zone was ready.
    QFile damaged(zone->inner.zoneFolder() + "/zone.json");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Valid JSON, but an array where the zone file should hold an object.
    damaged.write("[]");
    damaged.close();
    EXPECT_FALSE(sync_());
    // Once the zone has been ready, a fault is shown with its own message and not with the set-up
    // text.
    EXPECT_EQ(relay->status(), "Sync folder: The zone's zone.json is damaged.");
}

TEST_F(CloudRelay, ExpiredTokenRefetchesAndALostZoneIsMadeAgain)
{
    TestPhone phone(sync);
    // Nothing has changed yet, but this sync makes the zone the phone then writes into.
    ASSERT_TRUE(sync_() == false);
    ASSERT_TRUE(phone.announce());
    EXPECT_TRUE(sync_());
    EXPECT_TRUE(relay->announced().contains("PHONE-1"));

    // Another epoch: the token expires and everything comes again.
    QFile::remove(zone->inner.zoneFolder() + "/zone.json");
    ASSERT_TRUE(waitForTask(zone->inner.saveZone()).ok());
    const int before = zone->fetches;
    EXPECT_TRUE(sync_());
    // Two fetches in one sync: the first offers the old token and learns it has expired, the
    // second asks again from the start.
    EXPECT_EQ(zone->fetches, before + 2);

    QDir(zone->inner.zoneFolder()).removeRecursively();
    // Losing the whole folder takes two syncs. This one notices and drops both readiness and
    // token; the next makes the zone again and, as it is empty, also reports no change.
    EXPECT_FALSE(sync_());
    EXPECT_FALSE(relay->zoneReady());
    EXPECT_FALSE(relay->hasToken());
    EXPECT_FALSE(sync_());
    EXPECT_TRUE(relay->zoneReady());
    EXPECT_TRUE(QFileInfo::exists(zone->inner.zoneFolder() + "/zone.json"));
    EXPECT_EQ(relay->status(), tmk::CloudRelay::syncingText);
}

TEST_F(CloudRelay, DevicesDeletionsAndUnknownTypes)
{
    TestPhone phone(sync);
    sync_();
    // An id or name that isn't given leaves its field out of the record, which is not the same as
    // an empty text.
    auto device = [](QString record, std::optional<QString> id, QByteArray key, std::optional<QString> name) {
        ZoneRecord r{"Device", record, {}};
        if (id)
            r.set("deviceID", ZoneValue::string(*id));
        r.set("publicKey", ZoneValue::data(key));
        if (name)
            r.set("deviceName", ZoneValue::string(*name));
        return r;
    };
    ASSERT_TRUE(phone.write(device("d1", "P1", "k1", std::nullopt)));
    ASSERT_TRUE(phone.write(device("d2", "P2", "", QString("Empty key"))));
    ASSERT_TRUE(phone.write(device("d3", std::nullopt, "k3", QString("No id"))));
    EXPECT_TRUE(sync_());
    // Three records arrive and one counts: d2 has an empty key and d3 has no id. Only the name may
    // be absent, and then a general one takes its place.
    ASSERT_EQ(relay->announced().size(), 1);
    EXPECT_EQ(relay->announced().value("P1").name, "iPhone or iPad");
    const QDateTime first = relay->announced().value("P1").addedAt;

    timers.advance(1000);
    // The same key, with the general name now written out: nothing differs from what is known, so
    // addedAt stays at the first sighting.
    ASSERT_TRUE(phone.write(device("d1", "P1", "k1", QString("iPhone or iPad"))));
    sync_();
    EXPECT_EQ(relay->announced().value("P1").addedAt, first);
    // A new name makes it a new announcement with a new time, and so does a new key further down.
    ASSERT_TRUE(phone.write(device("d1", "P1", "k1", QString("Renamed"))));
    sync_();
    EXPECT_EQ(relay->announced().value("P1").addedAt, timers.now());
    timers.advance(1000);
    ASSERT_TRUE(phone.write(device("d1", "P1", "k2", QString("Renamed"))));
    sync_();
    EXPECT_EQ(relay->announced().value("P1").addedAt, timers.now());

    // A type the relay doesn't know still counts as a change, but only once, since the next fetch
    // starts after it.
    ASSERT_TRUE(phone.write(ZoneRecord{"Mystery", "m1", {}}));
    EXPECT_TRUE(sync_());
    EXPECT_FALSE(sync_());

    ZoneRecord both{"Event", "SHARED", {}};
    ASSERT_TRUE(phone.write(both));
    sync_();
    EXPECT_TRUE(relay->events().contains("SHARED"));
    ASSERT_TRUE(phone.remove("SHARED"));
    EXPECT_TRUE(sync_()); // only a deletion
    EXPECT_FALSE(relay->events().contains("SHARED"));
    EXPECT_FALSE(relay->approvals().contains("SHARED"));
}

TEST_F(CloudRelay, WatchRunsEverySixSecondsEndsWithTheRelayAndWakesOnAChange)
{
    sync_();
    const int start = zone->fetches;
    // Takes a QPointer, which turns null when the relay is destroyed; that is how the loop can
    // outlive it and still end.
    auto loop = tmk::CloudRelay::watch(QPointer<tmk::CloudRelay>(relay.get()), 6.0);
    drain();
    // The first round runs at once, without waiting six seconds.
    EXPECT_EQ(zone->fetches, start + 1);
    // 5,999 ms is one short of the interval; the single millisecond after it brings the second
    // round.
    advance(5999);
    EXPECT_EQ(zone->fetches, start + 1);
    advance(1);
    EXPECT_EQ(zone->fetches, start + 2);
    // A change signal cuts the wait short: the third fetch comes without moving the clock.
    Q_EMIT zone->changed();
    drain();
    EXPECT_EQ(zone->fetches, start + 3);
    relay.reset();
    // Wakes the loop from its last wait with the relay already gone, and the coroutine must then
    // have finished.
    timers.fireAll();
    drain();
    EXPECT_TRUE(loop.isReady());
}

TEST_F(CloudRelay, ThePublishedRecord)
{
    ApprovalRequest r = request();
    r.id = QUuid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
    // The emoji is one visible character made of five code points and 8 UTF-16 units: three of two
    // units each and two joiners of one. It stands at place 4,000.
    r.input = QString(3999, 'x') + QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467") + QString(1000, 'y');
    r.tier.reset();
    r.risk = tmk::Risk::Destructive;
    r.requireAuth = true;
    r.undoable = true;
    r.preview = tmk::ApprovalPreview{"Deletes rows", 3, {"id"}, {{"1"}}, std::nullopt, std::nullopt, std::nullopt};
    const ZoneRecord record = tmk::CloudRelay::approvalRecord(r);
    EXPECT_EQ(record.name, "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(record.type, "Approval");
    // The cut after 4,000 counts visible characters, so the emoji stays whole: 3,999 + 8 = 4,007
    // units. A cut by units would have split it.
    EXPECT_EQ(record.text("input")->size(), 3999 + 8);
    EXPECT_TRUE(record.text("input")->endsWith(QStringLiteral("\U0001F467")));
    // A request without a tier sends an empty text, not a missing field.
    EXPECT_EQ(record.text("tier"), "");
    EXPECT_EQ(record.integer("risk"), 2);
    EXPECT_EQ(record.integer("requireAuth"), 1);
    EXPECT_EQ(record.integer("undoable"), 1);
    EXPECT_EQ(record.text("preview"), R"({"affectedCount":3,"columns":["id"],"rows":[["1"]],"summary":"Deletes rows"})");
    EXPECT_EQ(record.text("status"), "pending");
    EXPECT_EQ(record.date("deadline"), r.deadline);
    EXPECT_FALSE(record.fields.contains("clientKey"));

    // The preview's compact JSON: 59,999 bytes travel, 60,000 do not.
    const int overhead = int(tmk::json::writeCompact(tmk::ApprovalPreview{"", {}, {}, {}, {}, {}, {}}.toJson())->size());
    r.preview = tmk::ApprovalPreview{QString(59'999 - overhead, 's'), {}, {}, {}, {}, {}, {}};
    EXPECT_TRUE(tmk::CloudRelay::approvalRecord(r).text("preview").has_value());
    r.preview->summary += "s";
    // Past the limit the preview is left out as a whole, not shortened.
    EXPECT_FALSE(tmk::CloudRelay::approvalRecord(r).text("preview").has_value());
}

TEST_F(CloudRelay, AnswersFromThePhone)
{
    TestPhone phone(sync);
    TestPhone stranger(sync, "PHONE-2", "Stranger");
    tick(phone);
    tick(stranger);
    // The phone calls itself Test Phone; the stored name differs so that the rows can show which
    // one is used.
    trustPhone(phone, "Stored Name");
    struct Row {
        const char* name;
        TestPhone* from;
        TestPhone::Answer answer;
        bool stripNames;
        // Both the answer given to the new-device question and whether that question is expected
        // at all.
        bool prompt;
        std::optional<ApprovalAnswer> expected;
        QString status;
        QString notice;
    };
    // A decline needs no signature, and the status "no" declines as well. An approval is credited
    // to the name in the trusted list, not to the one sent with the answer. The unknown phone gets
    // through only by the accepted prompt, and the spoiled signature leaves the request
    // unanswered.
    const std::vector<Row> rows{
        {"denied without keys", &phone, {.status = "denied", .sign = false, .deviceName = "Pocket"}, false, false,
         ApprovalAnswer::deny("Declined on Pocket"), {}, {}},
        {"no names at all", &phone, {.status = "no", .sign = false}, true, false,
         ApprovalAnswer::deny("Declined on your iPhone"), {}, {}},
        {"approvedAlways from a trusted phone", &phone, {.status = "approvedAlways", .deviceName = "Other Name"},
         false, false, ApprovalAnswer::approveAlways("You on Stored Name"), {}, {}},
        {"unknown phone, prompt accepted", &stranger, {}, false, true, ApprovalAnswer::approve("You on Stranger"),
         {}, {}},
        {"bad signature", &phone, {.spoil = true}, false, false, std::nullopt,
         "Ignored an approval from Test Phone: The signature doesn't match the answer.",
         tmk::CloudRelay::badSignatureNotice("The signature doesn't match the answer")},
    };
    for (const Row& row : rows) {
        QStringList prompts;
        QStringList notices;
        // Set anew in each round because the hooks refer to this round's lists.
        relay->confirmNewDevice = [&](QString device, QString code) -> QCoro::Task<bool> {
            prompts << device + " " + code;
            co_return row.prompt;
        };
        relay->onIgnoredAnswer = [&](const QString& device, const QString& message) { notices << device + ": " + message; };
        const ApprovalRequest r = request();
        auto answer = ask(r);
        ASSERT_TRUE(row.from->answer(name(r), row.answer)) << row.name;
        if (row.stripNames) {
            // Writes the phone's record again without its two name fields, so that the decline
            // must fall back to the general wording.
            auto records = row.from->records("Approval");
            for (auto& rec : records) {
                if (rec.name == name(r)) {
                    rec.fields.remove("answeredBy");
                    rec.fields.remove("deviceName");
                    ASSERT_TRUE(row.from->write(rec));
                }
            }
        }
        // Two seconds are enough for the running poll to fetch the phone's answer.
        advance(2000);
        EXPECT_EQ(*answer, row.expected) << row.name;
        if (!row.status.isEmpty())
            EXPECT_EQ(relay->status(), row.status) << row.name;
        if (!row.notice.isEmpty()) {
            ASSERT_EQ(notices.size(), 1) << row.name;
            EXPECT_EQ(notices[0], "Test Phone: " + row.notice);
        }
        if (row.prompt) {
            ASSERT_EQ(prompts.size(), 1);
            EXPECT_EQ(prompts[0], "Stranger " + ApprovalSigning::pairingCode(stranger.key().publicKey()));
            // Accepting the prompt also stores the device, so its later answers need no prompt.
            EXPECT_TRUE(devices->keysByID().contains("PHONE-2"));
        }
        // Settles the request a row left open, so the next round starts with nothing waiting.
        center->denyAll("next");
        drain();
    }
}

TEST_F(CloudRelay, ARefusedPromptIsRememberedUntilTrust)
{
    TestPhone stranger(sync, "PHONE-2", "Stranger");
    tick(stranger);
    int prompts = 0;
    QStringList notices;
    relay->confirmNewDevice = [&](QString, QString) -> QCoro::Task<bool> {
        ++prompts;
        co_return false;
    };
    relay->onIgnoredAnswer = [&](const QString& d, const QString& m) { notices << d + ": " + m; };
    const ApprovalRequest r = request();
    auto answer = ask(r);
    ASSERT_TRUE(stranger.answer(name(r), {}));
    advance(2000);
    EXPECT_FALSE(answer->has_value());
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(relay->status(), "Ignored an approval from Stranger: that device isn't trusted on this computer.");
    EXPECT_EQ(notices, QStringList{"Stranger: " + tmk::CloudRelay::notTrustedNotice});
    // Two more polls see the same answer. The request is in handled(), so neither asks again.
    advance(2000);
    advance(2000);
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(relay->handled().contains(name(r)));

    // Trusting a device clears handled(). The phone sends nothing new: the answer already in the
    // zone is judged again and now approves.
    relay->trust(TrustedDevice{"PHONE-2", "Stranger", stranger.key().publicKey(), timers.now()});
    EXPECT_TRUE(relay->handled().isEmpty());
    advance(2000);
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, ApprovalAnswer::approve("You on Stranger"));
}

TEST_F(CloudRelay, AfterAnIgnoredApprovalALaterDeclineStillDeclines)
{
    TestPhone phone(sync);
    tick(phone);
    trustPhone(phone);
    const ApprovalRequest r = request();
    auto answer = ask(r);
    ASSERT_TRUE(phone.answer(name(r), {.spoil = true}));
    advance(2000);
    EXPECT_FALSE(answer->has_value());
    // Properly signed this time, but the earlier bad one has put this request in handled().
    ASSERT_TRUE(phone.answer(name(r), {.status = "approved"}));
    advance(2000);
    EXPECT_FALSE(answer->has_value()); // the same id is not looked at again for an approval
    // handled() holds back approvals only, so even an unsigned decline still gets through.
    ASSERT_TRUE(phone.answer(name(r), {.status = "denied", .sign = false}));
    advance(2000);
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, ApprovalAnswer::deny("Declined on Test Phone"));
}

TEST_F(CloudRelay, AnApprovalThatNeedsTheOwnerStillAsksHere)
{
    TestPhone phone(sync);
    TestPhone stranger(sync, "PHONE-2", "Stranger");
    tick(phone);
    tick(stranger);
    trustPhone(phone);
    // Lets the stranger past the device question, so that only the owner check is left to decide.
    relay->confirmNewDevice = [](QString, QString) -> QCoro::Task<bool> { co_return true; };
    struct Row {
        TestPhone* from;
        OwnerCheck check;
        std::optional<ApprovalAnswer> expected;
    };
    for (TestPhone* from : {&phone, &stranger}) {
        const QString by = "You on " + from->name();
        // A confirmed check approves, a cancelled one leaves the request open for another answer,
        // and a failed one denies it with the reason.
        for (const Row& row : {Row{from, OwnerCheck::confirmed(), ApprovalAnswer::approve(by)},
                               Row{from, OwnerCheck::cancelled(), std::nullopt},
                               Row{from, OwnerCheck::failed("This device can't confirm it's you."),
                                   ApprovalAnswer::deny("Could not confirm it was you: This device can't confirm it's you.")}}) {
            ownerAnswer = row.check;
            ownerReasons.clear();
            ApprovalRequest r = request("Write to PROD-DB");
            r.requireAuth = true;
            auto answer = ask(r);
            ASSERT_TRUE(row.from->answer(name(r), {}));
            advance(2000);
            EXPECT_EQ(*answer, row.expected) << from->name().toStdString();
            // The reason is made from the title in lower case: "Write to PROD-DB" becomes "approve
            // write to prod-db". Exactly one entry also proves that the owner was asked once.
            EXPECT_EQ(ownerReasons, QStringList{"approve write to prod-db"});
            center->denyAll("next");
            drain();
        }
    }
}

TEST_F(CloudRelay, PollEndsWhenNothingWaitsAndRetireAlwaysDeletes)
{
    const ApprovalRequest r = request();
    auto answer = ask(r);
    EXPECT_TRUE(relay->isPolling());
    EXPECT_TRUE(QFileInfo::exists(zone->inner.zoneFolder() + "/" + name(r) + ".record"));
    // Answering in the center runs onRetire, which has the relay delete the record.
    center->resolve(r.id, ApprovalAnswer::approve("You on this computer"));
    drain();
    EXPECT_FALSE(QFileInfo::exists(zone->inner.zoneFolder() + "/" + name(r) + ".record"));
    // Polling doesn't stop at the answer itself; the next tick finds nothing waiting and ends it.
    advance(2000);
    EXPECT_FALSE(relay->isPolling());

    const ApprovalRequest next = request();
    ask(next);
    // A poll that has ended must start again with the next published request.
    EXPECT_TRUE(relay->isPolling());

    // Never published: the delete still goes out, silently.
    const QString before = relay->status();
    const ApprovalRequest local = request();
    ask(local, false);
    center->resolve(local.id, ApprovalAnswer::deny("no"));
    drain();
    EXPECT_EQ(zone->lastRemoved, QStringList{name(local)});
    EXPECT_EQ(relay->status(), before);
}

TEST_F(CloudRelay, ARequestSettledDuringItsSaveLeavesNoRecord)
{
    // Makes the zone beforehand, so the call that gets held is the save of the record.
    sync_();
    zone->holdSaves = true;
    const ApprovalRequest r = request();
    // Does by hand what ask() does, because ask() would wait for the publish, and that hangs in
    // the held save.
    auto answer = std::make_shared<std::optional<ApprovalAnswer>>();
    waits.push_back([](ApprovalCenter* c, ApprovalRequest r, auto out) -> QCoro::Task<> {
        *out = co_await c->request(r);
    }(center.get(), r, answer));
    auto published = relay->publish(r);
    EXPECT_TRUE(QTest::qWaitFor([&] { return zone->held == 1; }, 5000));
    center->resolve(r.id, ApprovalAnswer::deny("answered on the computer"));
    // Back to one call means that only the held save is left under way.
    EXPECT_TRUE(QTest::qWaitFor([&] { return zone->busy == 1; }, 5000));
    zone->holdSaves = false;
    Q_EMIT zone->released();
    waitForTask(std::move(published));
    drain();
    // The save lands after the request was settled, so a delete sent earlier can't have caught it;
    // the relay has to remove the record once the save is through.
    EXPECT_FALSE(QFileInfo::exists(zone->inner.zoneFolder() + "/" + name(r) + ".record"));
    EXPECT_FALSE(relay->approvals().contains(name(r)));
    EXPECT_FALSE(relay->isPolling());
}

TEST_F(CloudRelay, SnapshotsUpAndDown)
{
    relay->pushState("one");
    advance(400);
    relay->pushState("two");
    advance(400);
    relay->pushState("three");
    // Each push starts the wait of 1,200 ms again. The last comes at 800, so nothing may go up by
    // 1,999 and the save is due at 2,000.
    advance(1199);
    EXPECT_EQ(zone->modifies, 0);
    advance(1);
    ASSERT_EQ(zone->modifies, 1);
    ASSERT_EQ(zone->lastSaved.size(), 1);
    EXPECT_EQ(zone->lastSaved[0].name, "state");
    // Only the newest payload travels; the two before it were replaced while waiting.
    EXPECT_EQ(zone->lastSaved[0].asset("payload"), QByteArray("three"));
    EXPECT_EQ(zone->lastSaved[0].text("device"), relay->deviceID());
    EXPECT_TRUE(QDir::temp().entryList({"tmk-state-*"}).isEmpty());

    // Our own snapshot comes back and is ignored.
    EXPECT_TRUE(sync_());
    // The record carries this relay's own device id, so it counts as a change but isn't applied.
    EXPECT_TRUE(applied.isEmpty());

    TestPhone other(sync, "MAC-2");
    // Always writes the same record name, so each snapshot replaces the one before, under the id
    // of another computer.
    auto snapshot = [&](QByteArray payload, std::optional<QDateTime> at) {
        ZoneRecord s{"State", "state", {}};
        s.set("payload", ZoneValue::asset(payload));
        s.set("device", ZoneValue::string("OTHER-COMPUTER"));
        if (at)
            s.set("updatedAt", ZoneValue::dateTime(*at));
        ASSERT_TRUE(other.write(s));
        sync_();
    };
    const QDateTime t = timers.now().addSecs(-60);
    snapshot("a", t);
    snapshot("b", t);
    snapshot("c", t.addMSecs(1));
    // b has the same time as a and is ignored; c is 1 ms later and is applied. A snapshot must be
    // strictly newer than the last one taken in.
    EXPECT_EQ(applied, (QList<QByteArray>{"a", "c"}));
    snapshot("d", std::nullopt); // taken as now, later than t
    // Later than c but older than d, which counted as now, 60 s after t; so t + 30 s is ignored.
    snapshot("e", t.addSecs(30));
    EXPECT_EQ(applied, (QList<QByteArray>{"a", "c", "d"}));
}

// At quit every wait ends at once and nothing goes up afterwards, so no coroutine is left
// suspended (AddressSanitizer's leak check sees one that is).
TEST_F(CloudRelay, StopEndsEveryWaitAndNothingGoesUpAfter)
{
    tmk::ActivityEvent event;
    event.title = "done";
    event.startedAt = timers.now();
    event.status = tmk::ActivityEvent::Status::Done;
    // Leaves a snapshot and an event both waiting for their timers when stop() comes.
    relay->pushState("one");
    relay->enqueueEvent(event);
    relay->stop();
    EXPECT_TRUE(relay->isStopped());
    relay->pushState("two");
    relay->enqueueEvent(event);
    // Ten seconds is longer than either wait, 1.2 s for a snapshot and 5 s for events, so anything
    // still queued would have gone up.
    advance(10000);
    EXPECT_EQ(zone->modifies, 0);
}

TEST_F(CloudRelay, PairingOffersOneDeviceAPassAndRemembersNotNow)
{
    // B is created and announced before A, yet A has to come first in the list.
    TestPhone b(sync, "ID-B", "B");
    TestPhone a(sync, "ID-A", "A");
    sync_();
    ASSERT_TRUE(b.announce());
    ASSERT_TRUE(a.announce());
    sync_();
    waitForTask(relay->reviewDevices());
    ASSERT_EQ(relay->untrustedDevices().size(), 2); // no offer hook: only the list
    EXPECT_EQ(relay->untrustedDevices()[0].name, "A");

    QStringList offers;
    bool yes = true;
    relay->offerNewDevice = [&](QString device, QString code) -> QCoro::Task<bool> {
        offers << device + " " + code;
        co_return yes;
    };
    waitForTask(relay->reviewDevices());
    // One call offers one device only, the first in the list; B has to wait for the next call.
    EXPECT_EQ(offers, QStringList{"A " + ApprovalSigning::pairingCode(a.key().publicKey())});
    EXPECT_TRUE(devices->keysByID().contains("ID-A"));
    ASSERT_EQ(relay->untrustedDevices().size(), 1);
    yes = false;
    waitForTask(relay->reviewDevices());
    EXPECT_EQ(offers.size(), 2);
    // The refusal is stored as id and key fingerprint together, so it holds for this key and not
    // for the phone as such.
    EXPECT_EQ(defaults->list(tmk::CloudRelay::declinedKey)->at(0).toString(),
              "ID-B|" + ApprovalSigning::fingerprint(b.key().publicKey()));

    // Declined: not offered again, also by a new relay over new defaults on the same file.
    defaults = std::make_unique<tmk::UserDefaults>(dir.filePath("defaults.json"));
    makeRelay();
    relay->offerNewDevice = [&](QString device, QString code) -> QCoro::Task<bool> {
        offers << device + " " + code;
        co_return false;
    };
    // The new relay has no token yet, so it fetches the announcements again.
    sync_();
    waitForTask(relay->reviewDevices());
    EXPECT_EQ(offers.size(), 2);
    // A declined device isn't offered, but it stays in the list, where it can still be trusted by
    // hand.
    EXPECT_EQ(relay->untrustedDevices().size(), 1);

    // The same phone with a new key is offered again.
    TestPhone bAgain(sync, "ID-B", "B");
    ASSERT_TRUE(bAgain.announce());
    sync_();
    waitForTask(relay->reviewDevices());
    EXPECT_EQ(offers.size(), 3);

    // Removed in settings: offered again.
    waitForTask(devices->remove("ID-A"));
    waitForTask(relay->reviewDevices());
    // A is still announced and was trusted, not declined, so removing it makes it open to an offer
    // again. B's new key was refused just before and is skipped.
    EXPECT_EQ(offers.size(), 4);
    EXPECT_TRUE(offers.last().startsWith("A "));
}

TEST_F(CloudRelay, EventsGoUpInBatchesAndThePruneKeeps150)
{
    auto event = [&](QString title) {
        tmk::ActivityEvent e;
        e.title = title;
        e.startedAt = timers.now();
        e.status = tmk::ActivityEvent::Status::Done;
        return e;
    };
    relay->enqueueEvent(event("1"));
    advance(2000);
    relay->enqueueEvent(event("2"));
    relay->enqueueEvent(event("3"));
    advance(3000);
    // The first event starts the 5 s wait and later ones join it without extending it: 2,000 +
    // 3,000 ms sends all three in one call. A snapshot differs here, as each push restarts its
    // wait.
    ASSERT_EQ(zone->modifies, 1);
    EXPECT_EQ(zone->lastSaved.size(), 3);
    advance(1000);
    tmk::ActivityEvent fourth = event("4");
    fourth.endedAt.reset();
    fourth.asked.reset();
    fourth.output = QString(10'000, 'o');
    relay->enqueueEvent(fourth);
    advance(5000);
    ASSERT_EQ(zone->modifies, 2);
    const ZoneRecord sent = zone->lastSaved[0];
    // An unset end leaves the field out, while an unset asked is sent as 0, and 10,000 characters
    // of output are cut to 4,000.
    EXPECT_FALSE(sent.fields.contains("endedAt"));
    EXPECT_EQ(sent.integer("asked"), 0);
    EXPECT_EQ(sent.text("output")->size(), 4000);
    EXPECT_EQ(sent.text("status"), "done");

    // 149 known, a batch of 3: the two oldest go.
    QList<tmk::ActivityEvent> old;
    for (int i = 0; i < 145; ++i) {
        auto e = event("old");
        // One second apart and all before the events above: old[0] is the oldest, at 1,000 s
        // before the epoch.
        e.startedAt = epoch.addSecs(-1000 + i);
        old << e;
    }
    waitForTask(relay->uploadEvents(old));
    // The four events already sent and these 145 make 149.
    EXPECT_EQ(relay->events().size(), 149);
    const QList<tmk::ActivityEvent> three{event("a"), event("b"), event("c")};
    waitForTask(relay->uploadEvents(three));
    // 149 + 3 = 152, two over the limit of 150. The two oldest go in the same call that saves the
    // batch, the newer of them named first.
    EXPECT_EQ(zone->lastRemoved, (QStringList{tmk::json::uuidText(old[1].id), tmk::json::uuidText(old[0].id)}));
    EXPECT_EQ(relay->events().size(), 150);

    // Makes the next upload fail, and the zone's own message must then show up in the status.
    zone->failModify = ZoneError{ZoneError::Code::Other, "No space left on device."};
    relay->enqueueEvent(event("lost"));
    advance(5000);
    EXPECT_EQ(relay->status(), "Sync folder: No space left on device.");
}

} // namespace

#include "cloud_relay_test.moc"
