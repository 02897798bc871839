#pragma once

#include "ui/shell/AIAppSetup.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace tmk::test {

// An AIAppSetup whose targets, installed entries and failures the test sets; every call is kept.
class FakeAIAppSetup : public AIAppSetup {
public:
    struct Call {
        QString operation; // "targets", "isInstalled", "install", "launcherInstalled", "installLauncher", "removeLauncher"
        QString targetID;  // empty for the launcher and the list
        QString commandPath;
        bool operator==(const Call&) const = default;
    };

    QList<AIClientTarget> targets() const override;
    bool isInstalled(const AIClientTarget& target) const override;
    std::optional<QString> install(const AIClientTarget& target, const QString& commandPath) override;
    bool launcherInstalled() const override;
    std::optional<QString> installLauncher(const QString& commandPath) override;
    void removeLauncher() override;

    // The calls of one operation.
    QList<Call> callsOf(const QString& operation) const;

    // A target whose detect path is `detectPath` (none: a path that does not exist).
    static AIClientTarget target(const QString& id, const QString& detectPath = {}, const QString& profileName = {});

    QList<AIClientTarget> targetList;
    QSet<QString> installed;               // target ids holding the entry
    QHash<QString, QString> failures;      // target id -> the description install gives
    bool launcher = false;
    std::optional<QString> launcherFailure;
    mutable QList<Call> calls;
};

} // namespace tmk::test
