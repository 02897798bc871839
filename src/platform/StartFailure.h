#pragma once

#include <QString>

#include <optional>

namespace tmk {

// Why the application's last start failed, one line in a file of the runtime folder, so that
// the bridge and tmk, which start it without seeing its output, can say so. The application
// records it when it cannot start and clears it once it has. Any thread.
class StartFailure {
public:
    static void record(const QString& line);
    static void clear();
    // The line of the last failed start; none when the last start went well or nothing is known.
    static std::optional<QString> read();
};

} // namespace tmk
