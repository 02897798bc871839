#pragma once

#include "platform/Result.h"

#include <QString>

// Reads an SSH private key file the user picked, with its ".pub" companion, and tells whether a
// key text is protected by a passphrase (AI apps cannot type one). Nothing here runs ssh; the key
// is parsed no further than that test. Any thread.
namespace tmk::SSHKeyFile {

struct Imported {
    QString privateKey;    // the file exactly as read
    QString publicKey;     // "<path>.pub" trimmed; empty when it cannot be read as UTF-8
    bool encrypted = false;
    QString suggestedName; // "id_ed25519 (this computer)" for the two usual names, else the file name
};

// The largest key file taken is one byte less.
inline constexpr qint64 sizeLimit = 64'000;

bool inspect(const QString& keyText);
// The file's error text when it cannot be read; notKeyText(file name) when it is too large, not
// UTF-8 or holds no private key (a .pub picked by mistake).
Result<Imported> importFile(const QString& path);

QString notKeyText(const QString& fileName);

} // namespace tmk::SSHKeyFile
