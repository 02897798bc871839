#pragma once

#include "state/Connection.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tmk {

// What the hub needs of the database plug for a database resource: the compact schema of one
// saved connection. The plug made for "data" implements it. Main thread.
class SchemaSummarySource {
public:
    virtual ~SchemaSummarySource() = default;

    // None when the database can't be read.
    virtual QCoro::Task<std::optional<QString>> readSchemaSummary(Connection connection) = 0;
};

} // namespace tmk
