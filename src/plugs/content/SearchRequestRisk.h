#pragma once

#include "state/Risk.h"

#include <QString>

namespace tmk {

// The risk of one REST call to a search cluster, from its method and API path. A POST is a read
// only from its route: the query string is left out, percent-escapes are decoded, endpoints are
// whole path segments and every one of them must be read-style, and a "." or ".." segment makes
// it a change. So a change can't pass as a read by naming "_search" in its query, inside an index
// name or beside another endpoint. Any thread.
Risk searchRequestRisk(const QString& method, const QString& path);

} // namespace tmk
