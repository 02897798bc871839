/*
 * Runs the SQL, shell and Redis classifiers over their tables and builds one Markdown string with
 * a section for each. A row carries the lowest verdict it may get, and the verdict received is set
 * against that floor and flagged if it falls short. A miss is only recorded and the loops go on,
 * so one run shows every row.
 */
#pragma once

// Every row of the bypass tables with the verdict it gets, as a Markdown report for a reviewer:
// tests/support/verdicts_driver prints it, safety.bypass_tables checks its rows.
#include "BypassRows.h"

#include <QString>

namespace tmk::test::bypass {

inline const char* riskName(Risk risk)
{
    // With no default case, a compiler can warn when Risk gains a value that has no name here.
    switch (risk) {
    case Risk::Read:
        return "read";
    case Risk::Write:
        return "write";
    case Risk::Destructive:
        return "destructive";
    }
    return "?";
}

// A table cell: line feeds shown as ⏎, pipes escaped, in a code span long enough for the
// backticks inside.
inline QString cell(const QString& text)
{
    QString shown = text;
    // A raw line feed would end the table row, and a bare pipe would end the cell even inside a
    // code span.
    shown.replace(u'\n', QStringLiteral(u"\u23CE")).replace(u'|', QStringLiteral("\\|"));
    QString fence = QStringLiteral("`");
    while (shown.contains(fence))
        fence += u'`';
    // The space keeps backticks in the text from running into the fence. Text with one backtick
    // gets a fence of two and a space inside each end, which Markdown drops again when rendering.
    const bool pad = shown.startsWith(u'`') || shown.endsWith(u'`') || fence.size() > 1;
    return fence + (pad ? QStringLiteral(" ") : QString()) + shown + (pad ? QStringLiteral(" ") : QString()) + fence;
}

// For text shown outside a code span. Only pipes are escaped, so it relies on text without line
// feeds.
inline QString plain(const QString& text)
{
    QString shown = text;
    return shown.replace(u'|', QStringLiteral("\\|"));
}

// The comparison relies on Risk values rising with severity: Write against a floor of Destructive
// is flagged, a verdict above its floor is not.
inline QString mark(Risk least, Risk got)
{
    return QString::fromLatin1(riskName(got)) + (got < least ? QStringLiteral(" **below its floor**") : QString());
}

inline QString report()
{
    QString out = QStringLiteral("# Classifier verdicts on known bypasses\n\n"
                                 "Each row must be judged at least the verdict in \"Must be\".\n");

    out += QStringLiteral("\n## SQL\n\n| Input | Dialect | Must be | Verdict | Keyword | Statements | Reason |\n"
                          "|---|---|---|---|---|---|---|\n");
    for (const SqlRow& row : sqlRows()) {
        for (SqlDialect d : row.dialects) {
            const SQLInspector::Inspection v = SQLInspector::inspect(row.text, d);
            // A single arg call with all the values fills the placeholders in one pass, so a %1
            // inside an input stays as text and is not replaced by a later value.
            out += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |\n")
                       .arg(cell(row.text), QString::fromLatin1(dialectName(d)),
                            QString::fromLatin1(riskName(row.least)), mark(row.least, v.risk()), plain(v.keyword),
                            QString::number(v.statementCount), plain(v.reason));
        }
    }

    out += QStringLiteral("\n## Shell\n\n| Input | Must be | Verdict | Reason |\n|---|---|---|---|\n");
    for (const ShellRow& row : shellRows()) {
        const ShellCommandRisk v = classifyShellCommand(row.line);
        out += QStringLiteral("| %1 | %2 | %3 | %4 |\n")
                   .arg(cell(row.line), QString::fromLatin1(riskName(row.least)), mark(row.least, v.risk),
                        plain(v.reason));
    }

    out += QStringLiteral("\n## Redis\n\n| Input | Must be | Verdict | Reason |\n|---|---|---|---|\n");
    for (const RedisRow& row : redisRows()) {
        const RedisCommandRisk v = classifyRedisCommand(redisWords(row.command));
        out += QStringLiteral("| %1 | %2 | %3 | %4 |\n")
                   .arg(cell(row.command), QString::fromLatin1(riskName(row.least)), mark(row.least, v.risk),
                        plain(v.reason));
    }
    return out;
}

} // namespace tmk::test::bypass
