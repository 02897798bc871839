/*
 * Answers the setup interface from plain members that a test fills in, and logs each interface
 * call in order. A successful install changes the same state that the queries read, so a later
 * isInstalled() or launcherInstalled() sees it.
 */
#include "FakeAIAppSetup.h"

namespace tmk::test {

QList<AIClientTarget> FakeAIAppSetup::targets() const
{
    calls.append({QStringLiteral("targets"), {}, {}});
    return targetList;
}

bool FakeAIAppSetup::isInstalled(const AIClientTarget& target) const
{
    calls.append({QStringLiteral("isInstalled"), target.id, {}});
    return installed.contains(target.id);
}

std::optional<QString> FakeAIAppSetup::install(const AIClientTarget& target, const QString& commandPath)
{
    // Logged before the failure check, so failed attempts are kept too. A failure leaves
    // `installed` unchanged and repeats until the test removes it from `failures`; nullopt means
    // success.
    calls.append({QStringLiteral("install"), target.id, commandPath});
    if (failures.contains(target.id))
        return failures.value(target.id);
    installed.insert(target.id);
    return std::nullopt;
}

bool FakeAIAppSetup::launcherInstalled() const
{
    calls.append({QStringLiteral("launcherInstalled"), {}, {}});
    return launcher;
}

std::optional<QString> FakeAIAppSetup::installLauncher(const QString& commandPath)
{
    calls.append({QStringLiteral("installLauncher"), {}, commandPath});
    if (launcherFailure)
        return launcherFailure;
    launcher = true;
    return std::nullopt;
}

void FakeAIAppSetup::removeLauncher()
{
    calls.append({QStringLiteral("removeLauncher"), {}, {}});
    launcher = false;
}

QList<FakeAIAppSetup::Call> FakeAIAppSetup::callsOf(const QString& operation) const
{
    QList<Call> found;
    for (const Call& call : calls)
        if (call.operation == operation)
            found.append(call);
    return found;
}

AIClientTarget FakeAIAppSetup::target(const QString& id, const QString& detectPath, const QString& profileName)
{
    AIClientTarget target;
    target.id = id;
    target.name = id;
    target.symbol = QStringLiteral("terminal");
    // With no path given, id "demo" yields /nonexistent/tandemark-test/demo, so each id gets its
    // own path.
    target.detectPath = detectPath.isEmpty() ? QStringLiteral("/nonexistent/tandemark-test/") + id : detectPath;
    target.profileName = profileName;
    return target;
}

} // namespace tmk::test
