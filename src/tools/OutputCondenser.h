#pragma once

#include "tools/ToolSpec.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace tmk {

// Condenses a long tool output on this computer to what answers a question. Never fails: a text
// it cannot condense comes back as it is. src/app/ hands one to the plugs. Main thread.
class OutputCondenser {
public:
    virtual ~OutputCondenser() = default;

    // Texts of 4000 characters or fewer come back unchanged.
    virtual QCoro::Task<QString> condense(QString text, QString question) = 0;

    // Returns every text as it is, until a condenser is offered.
    static std::shared_ptr<OutputCondenser> unchanged();

    // The `focus` argument of tools whose output may be condensed.
    static QJsonObject focusProperty()
    {
        return ToolSpec::stringProperty(
            QStringLiteral("Optional question. Long results are condensed on this computer to what answers it, which saves tokens."));
    }
};

inline std::shared_ptr<OutputCondenser> OutputCondenser::unchanged()
{
    struct Unchanged final : OutputCondenser {
        QCoro::Task<QString> condense(QString text, QString) override { co_return text; }
    };
    static const std::shared_ptr<OutputCondenser> instance = std::make_shared<Unchanged>();
    return instance;
}

} // namespace tmk
