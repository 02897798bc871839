#pragma once

#include <functional>

namespace tmk {

// The process: the stdio bridge (--mcp), the command-line tool (--cli) or the application.
// `configure` runs in application mode once the Qt application exists, before the Store and
// the services start: the place that registers the hub's plugs.
int runTandemark(int argc, char** argv, const std::function<void()>& configure);

} // namespace tmk
