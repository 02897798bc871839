#pragma once

#include <QString>

#include <utility>

namespace tmk {

// A failure of the SSH layer, with the sentence the user or the AI app reads. Thrown by the
// endpoint builder, the tunnels and the remote file operations.
class SSHError {
public:
    enum class Kind { NotSSH, MissingKey, MissingPassword, Failed };

    static SSHError notSSH(QString name) { return SSHError(Kind::NotSSH, std::move(name)); }
    static SSHError missingKey(QString name) { return SSHError(Kind::MissingKey, std::move(name)); }
    static SSHError missingPassword(QString name) { return SSHError(Kind::MissingPassword, std::move(name)); }
    static SSHError failed(QString text) { return SSHError(Kind::Failed, std::move(text)); }

    Kind kind() const { return m_kind; }
    // The connection's name, or for Failed the whole text.
    const QString& text() const { return m_text; }
    QString description() const;

    bool operator==(const SSHError&) const = default;

private:
    SSHError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};

} // namespace tmk
