/*
 * Builds the AI app's sentence; only Missing wraps its carried text.
 */
#include "tools/ToolError.h"

namespace tmk {

QString ToolError::description() const
{
    if (m_kind == Kind::Missing)
        return QStringLiteral("Missing argument \"%1\".").arg(m_text);
    return m_text;
}

} // namespace tmk
