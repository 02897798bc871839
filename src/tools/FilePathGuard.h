#pragma once

#include "tools/ToolError.h"

#include <QString>

#include <memory>

namespace tmk {

class Store;

// Decides which local paths an AI app may read or write: inside the folders the user allows,
// never the app's own files, keys, credentials or ".env" files. The files plug implements it;
// src/app/ hands it to the plugs that touch local files. Main thread.
class FilePathGuard {
public:
    virtual ~FilePathGuard() = default;

    // The path to use (tilde expanded, standardized, links resolved); throws ToolError.
    virtual QString check(const QString& path, const Store& store) const = 0;

    // Refuses every path, until local files are offered.
    static std::shared_ptr<FilePathGuard> closed();
    static inline const QString closedText = QStringLiteral("Local files are not available to AI apps in this version of Tandemark.");
};

inline std::shared_ptr<FilePathGuard> FilePathGuard::closed()
{
    struct Closed final : FilePathGuard {
        QString check(const QString&, const Store&) const override { throw ToolError::refused(closedText); }
    };
    static const std::shared_ptr<FilePathGuard> instance = std::make_shared<Closed>();
    return instance;
}

} // namespace tmk
