// No keyring on the session bus: tandemark-testhub runs on a private bus where no Secret Service
// answers, and the SDK client sees that a change's undo point, and undo at all, last only until
// Tandemark quits. The hub says why once at start, as a warning.
#include "TesthubFixture.h"
#include "support/PrivateBus.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::readAll;

const QString kScript = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/undo.mjs");

// A base ahead of the fixture, so the bus is up before the hub starts and gone after it ends.
struct BusWithoutKeyring {
    test::PrivateBus bus;
};

class NoKeyring : protected BusWithoutKeyring, public test::TesthubFixture {
protected:
    void checkRequirements() override { ASSERT_TRUE(bus.problem().isEmpty()) << bus.problem().toStdString(); }

    QStringList extraEnvironment() const override
    {
        return {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + bus.address(),
                QStringLiteral("QT_MESSAGE_PATTERN=%{type} %{category}: %{message}")};
    }

    QStringList removedEnvironment() const override { return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING")}; }

    std::optional<QString> client(const QStringList& arguments)
    {
        test::ChildProcess run;
        if (!startNode(run, kScript, arguments)) {
            ADD_FAILURE() << "node did not start";
            return std::nullopt;
        }
        const std::optional<int> code = run.finish(120s);
        if (code != 0) {
            ADD_FAILURE() << arguments.join(' ').toStdString() << ": " << run.err.toStdString() << "\napp log:\n"
                          << readAll(appLog()).toStdString();
            return std::nullopt;
        }
        QString out = QString::fromUtf8(run.out);
        if (out.endsWith(QLatin1Char('\n')))
            out.chop(1);
        return out;
    }
};

TEST_F(NoKeyring, UndoIsOfferedOnlyUntilQuit)
{
    const QString problem = QStringLiteral("Undo points can't be opened or saved: the keyring can't be read (");
    ASSERT_TRUE(startApp()) << readAll(appLog()).toStdString();

    const std::optional<QString> changed = client({QStringLiteral("change")});
    ASSERT_TRUE(changed);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^fake_write ran on prod-db: approve-me\\n\\(change id: [0-9a-f]{8}\\)\\n"
                                          "The undo point is kept only until Tandemark quits: (.+)$"))
            .match(*changed);
    ASSERT_TRUE(match.hasMatch()) << changed->toStdString();
    const QString reason = match.captured(1);
    EXPECT_TRUE(reason.startsWith(problem)) << reason.toStdString();

    const std::optional<QString> overview = client({QStringLiteral("overview")});
    ASSERT_TRUE(overview);
    EXPECT_TRUE(overview->endsWith(QStringLiteral("Most changes can be undone, but only until Tandemark quits: ") + reason))
        << overview->toStdString();

    ASSERT_EQ(stopApp(), 0) << readAll(appLog()).toStdString();
    const QStringList lines = QString::fromUtf8(readAll(appLog())).split(QLatin1Char('\n'));
    const QStringList told = lines.filter(problem);
    ASSERT_EQ(told.size(), 1) << readAll(appLog()).toStdString();
    EXPECT_EQ(told.first(), QStringLiteral("warning tmk.app: Undo points are kept only until Tandemark quits: ") + reason);
    EXPECT_FALSE(QFileInfo::exists(dataFolder() + QStringLiteral("/Undo")) &&
                 !QDir(dataFolder() + QStringLiteral("/Undo")).isEmpty())
        << "no undo file without the key";
}

} // namespace
} // namespace tmk
