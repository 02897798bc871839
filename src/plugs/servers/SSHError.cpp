/*
 * Turns a failure's kind and stored text into the sentence shown: three kinds put a connection
 * name into fixed wording, while Failed passes its text through.
 */
#include "plugs/servers/SSHError.h"

namespace tmk {

QString SSHError::description() const
{
    switch (m_kind) {
    case Kind::NotSSH:
        return QStringLiteral("%1 is not an SSH server.").arg(m_text);
    case Kind::MissingKey:
        return QStringLiteral("%1 uses a key from the Vault, but the key is missing. Open Tandemark and pick a key for it.").arg(m_text);
    case Kind::MissingPassword:
        return QStringLiteral("%1 has no saved password. Open Tandemark and add one.").arg(m_text);
    case Kind::Failed:
        return m_text;
    }
    // Reached only by a value outside the enum.
    return m_text;
}

} // namespace tmk
