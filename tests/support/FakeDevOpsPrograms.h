#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace tmk::test {

// Fake docker and kubectl in a private folder. Each run records its arguments and prints the
// canned output with the chosen exit status; at first a short container listing and exit 0.
class FakeDevOpsPrograms {
public:
    FakeDevOpsPrograms();

    QString folder() const { return m_dir.path(); }
    // What `name` ("docker" or "kubectl") prints from now on, and how it exits.
    void answer(const QString& name, const QByteArray& output, int exitCode = 0);
    // The arguments of the last run of `name`; none when it has not run since forget().
    std::optional<QStringList> arguments(const QString& name) const;
    void forget();

    static const QByteArray listing;

private:
    QTemporaryDir m_dir;
};

} // namespace tmk::test
