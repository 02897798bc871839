#pragma once

#include "state/Risk.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tmk {

// The verdict on a shell command line: how much it can change, and a short reason for the
// approval card and the activity log. A command the classifier does not know counts as a write.
struct ShellCommandRisk {
    Risk risk = Risk::Read;
    QString reason;

    bool operator==(const ShellCommandRisk&) const = default;
};

// The verdict on a whole command line. Pure; safe on any thread.
ShellCommandRisk classifyShellCommand(const QString& line);

// The simple commands of a line as written, trimmed, including those inside substitutions and
// here-document bodies, in the order they start.
QStringList splitShellCommands(const QString& line);

// Why a line runs commands the simple commands do not show ($(…), backticks, process
// substitution, a script's system()/exec()), or none.
std::optional<QString> substitutionReason(const QString& line);

// The words of a simple command, quotes and escapes removed, redirections left out.
QStringList shellWords(const QString& command);

// The verdict on one simple command (the strongest, should the text hold several).
ShellCommandRisk classifySimpleCommand(const QString& command);

// The write forms of read-only commands, or none when the rules say nothing about them.
std::optional<ShellCommandRisk> commandArgumentRules(const QString& name, const QStringList& arguments);

// The SQL that a database client is given on its command line (psql -c, mysql -e and the like),
// one entry per query value, in order.
QStringList databaseClientQuery(const QString& client, const QStringList& arguments);

} // namespace tmk
