#pragma once

#include "state/Risk.h"

#include <QString>

namespace tmk {

// The risk of one REST call to a search cluster, from its method and API path. The path is read
// as the cluster routes it: the query string is left out, percent-escapes are decoded and dot
// segments resolved, and endpoints are whole path segments, so a change can't pass as a read
// by naming "_search" in its query or inside an index name. Any thread.
Risk searchRequestRisk(const QString& method, const QString& path);

} // namespace tmk
