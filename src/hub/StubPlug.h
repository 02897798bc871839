#pragma once

#include "tools/Plug.h"

namespace tmk {

// A plug that offers no tools yet: it holds a place in the hub's order until the real plug of
// that id replaces it.
class StubPlug : public Plug {
public:
    explicit StubPlug(QString id);

    QString id() const override;
    QList<ToolSpec> tools() const override;
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;

private:
    QString m_id;
};

} // namespace tmk
