#pragma once

#include "tools/FilePathGuard.h"

#include <QString>
#include <QStringList>

namespace tmk {

class Store;

// The guard for every local path an AI app names: inside the folders the user allows, never
// Tandemark's own files, never keys, credentials or .env files. The path is resolved by our own
// walk (lstat and readlink on every component, dangling links followed too), so what it returns
// holds no symbolic link in any component. `check` reads the Store on the main thread;
// `resolve` only touches the file system and runs on any thread.
class LocalPathGuard final : public FilePathGuard {
public:
    // What one check needs of the Store and the platform, read on the main thread.
    struct Inputs {
        QStringList allowed;   // as stored
        QStringList ownPaths;  // the data, config and runtime folders, unresolved
    };
    static Inputs inputs(const Store& store);

    QString check(const QString& path, const Store& store) const override;
    // Throws ToolError; the resolved full path.
    static QString resolve(const QString& path, const Inputs& inputs);

    // "~", "~/x" from HOME and "~name/x" through the password database; anything else as it is.
    static QString expandTilde(const QString& path);
    // The path with every link followed, "." and ".." applied; missing parts stay as text.
    // Throws ToolError when more than maxLinks links are met.
    static QString resolveLinks(const QString& absolutePath);
    // Whether a resolved path names a key, a credential or an .env file.
    static bool isSecret(const QString& resolvedPath);
    // Whether a component, or the joined components, hold a secret folder or file name.
    static bool holdsSecretName(const QString& path);
    // isSecret(folder + "/" + name) for a folder that holds no secret name: what a walk asks of
    // every entry, without going over the folder's components again.
    static bool isSecretEntry(const QString& folder, const QString& name);
    // Whether a resolved path lies in (or is) one of the resolved folders, by whole components.
    static bool isInside(const QString& path, const QString& folder);

    static constexpr int maxLinks = 40;
    static QString nulText() { return QStringLiteral("A file path can't contain a NUL character."); }
    static QString fullPathText() { return QStringLiteral("Use a full path, e.g. ~/Documents/report.pdf."); }
    static QString ownFilesText()
    {
        return QStringLiteral("Tandemark's own files (Vault keys, undo points and safety settings) are never available to AI apps.");
    }
    static QString secretText() { return QStringLiteral("Tandemark never shares keys, credentials or .env files with AI apps."); }
    static QString outsideText(const QString& resolved, const QStringList& allowed);
    static QString tooManyLinksText(const QString& path);
};

} // namespace tmk
