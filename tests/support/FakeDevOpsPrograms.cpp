/*
 * Writes two shell scripts that replay canned output and log their arguments, all as files in one
 * temporary folder. For each program, answer() writes the .out and .status files the script reads,
 * and arguments() reads the .args file the script leaves; forget() deletes the .args files.
 */
#include "support/FakeDevOpsPrograms.h"

#include <QFile>

namespace tmk::test {

const QByteArray FakeDevOpsPrograms::listing = "CONTAINER ID   IMAGE   NAMES\n4f2a9c1e   nginx   web\n";

namespace {

void writeFile(const QString& path, const QByteArray& data, bool executable = false)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
    file.close();
    if (executable)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
}

} // namespace

FakeDevOpsPrograms::FakeDevOpsPrograms()
{
    for (const char* program : {"docker", "kubectl"}) {
        const QString name = QString::fromLatin1(program);
        const QString base = m_dir.path() + QLatin1Char('/') + name;
        // Arguments are kept NUL-separated, so words with blanks or line feeds come back whole.
        const QByteArray script = "#!/bin/sh\n"
                                  "base='" + base.toUtf8() + "'\n"
                                  ": > \"$base.args.new\"\n"
                                  "for word in \"$@\"; do printf '%s\\0' \"$word\" >> \"$base.args.new\"; done\n"
                                  "mv \"$base.args.new\" \"$base.args\"\n"
                                  "cat \"$base.out\"\n"
                                  "exit \"$(cat \"$base.status\")\"\n";
        // The script collects words in .args.new and renames it when done, so arguments() finds
        // the previous list or the complete new one, not a partial one.
        writeFile(base, script, true);
        answer(name, listing);
    }
}

// The script reads both files afresh on each run, so a new answer needs no change to the script.
void FakeDevOpsPrograms::answer(const QString& name, const QByteArray& output, int exitCode)
{
    const QString base = m_dir.path() + QLatin1Char('/') + name;
    writeFile(base + QStringLiteral(".out"), output);
    writeFile(base + QStringLiteral(".status"), QByteArray::number(exitCode));
}

std::optional<QStringList> FakeDevOpsPrograms::arguments(const QString& name) const
{
    QFile file(m_dir.path() + QLatin1Char('/') + name + QStringLiteral(".args"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "ps" and "-a" are stored with a NUL after each, so the split gives three parts, the last one
    // empty. A run without arguments gives an empty list, unlike nullopt for no run.
    QStringList words = QString::fromUtf8(file.readAll()).split(QChar(u'\0'));
    words.removeLast(); // after the last NUL
    return words;
}

void FakeDevOpsPrograms::forget()
{
    for (const char* name : {"docker", "kubectl"})
        QFile::remove(m_dir.path() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".args"));
}

} // namespace tmk::test
