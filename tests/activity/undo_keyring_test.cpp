// The undo store against a real gnome-keyring-daemon on a private session bus.
#include "activity/UndoStore.h"
#include "platform/LibsecretBackend.h"
#include "state/Keychain.h"
#include "support/KeyringFixture.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace {

// Runs the undo store against a real keyring from several processes. One run of the driver program
// saves a record, a second run lists the folder, and then this process loads the same folder
// through the keychain layer. They share only the temporary folder and the keyring daemon, so a
// record that opens in a later process shows that its key came back from the keyring and not from
// memory.
const QString kDriver = QStringLiteral(TMK_BINARY_DIR "/tests/undo_driver");

struct DriverRun {
    // Stays -1 after a timeout, a crash or a failed start, so a check for 0 fails on each of them.
    int status = -1;
    QString out;
    QString err;
};

DriverRun driver(const QStringList& args)
{
    QProcess process;
    process.start(kDriver, args);
    DriverRun run;
    if (!process.waitForFinished(30000)) {
        // The second wait reaps the killed child before the QProcess goes out of scope; the output
        // of such a run is dropped.
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The synchronizable attribute of every item of the account, read straight from the service.
QStringList synchronizableValues(const QString& account)
{
    QStringList values;
    for (const tmk::test::KeyringItem& item : tmk::test::keyringItems(account))
        values.append(item.synchronizable);
    return values;
}

TEST(UndoKeyringReal, ASecondProcessReadsBackUnderTheSameDeviceOnlyKey)
{
    tmk::test::KeyringFixture keyring;
    ASSERT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("Undo"));

    const DriverRun saved = driver({QStringLiteral("save"), folder});
    ASSERT_EQ(saved.status, 0) << saved.err.toStdString();
    // A UUID without braces is 36 characters, 32 digits and 4 hyphens; driver() has already
    // trimmed the line end.
    ASSERT_EQ(saved.out.size(), 36);
    const DriverRun listed = driver({QStringLiteral("list"), folder});
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out, saved.out + QStringLiteral(" unused"));

    // Comparing with a list of one also shows that the second run added no key item of its own.
    EXPECT_EQ(synchronizableValues(tmk::UndoStore::keyAccount), QStringList{QStringLiteral("false")});

    // And this process, through the same keychain layer.
    tmk::Keychain::setBackend(std::make_shared<tmk::LibsecretBackend>());
    tmk::UndoStore store(tmk::UndoStore::Options{folder, {}});
    QCoro::waitFor(store.load());
    ASSERT_EQ(store.records().size(), 1);
    EXPECT_EQ(store.records()[0].fileContent, std::optional<QString>(QStringLiteral("before")));
    EXPECT_TRUE(store.problem().isEmpty());
    // The backend is set for the whole process, so it is taken out again for the tests that
    // follow.
    tmk::Keychain::setBackend(nullptr);
}

} // namespace
