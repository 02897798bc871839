#include "hub/StubPlug.h"

#include "tools/ToolError.h"

namespace tmk {

StubPlug::StubPlug(QString id) : m_id(std::move(id)) {}

QString StubPlug::id() const
{
    return m_id;
}

QList<ToolSpec> StubPlug::tools() const
{
    return {};
}

QCoro::Task<Prepared> StubPlug::prepare(QString tool, QJsonObject arguments, MCPClient client)
{
    Q_UNUSED(arguments);
    Q_UNUSED(client);
    // Never reached through the hub, which finds no tool here; answered as an unknown name.
    throw ToolError::notFound(
        QStringLiteral("Tandemark has no tool named \"%1\". Call find_tools or tandemark_overview.").arg(tool));
    co_return Prepared{};
}

} // namespace tmk
