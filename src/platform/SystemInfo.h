#pragma once

#include <QString>
#include <QtGlobal>

namespace tmk {

// What a support report says about the computer: its model, the system and kernel, processors
// and memory. A plain value; tests build their own. Any thread.
struct SystemInfo {
    QString productName; // /sys/class/dmi/id/product_name, empty when the system gives none
    QString systemName;  // the system's own name and version, such as "Debian GNU/Linux 12 (bookworm)"
    QString kernel;      // the kernel release, such as "6.1.0-18-amd64"
    int cores = 0;
    qint64 memoryBytes = 0;

    // Read from this computer now.
    static SystemInfo current();
    // A byte count as memory is usually written: binary units, "16 GB", "1.5 GB".
    static QString formatMemory(qint64 bytes);
};

} // namespace tmk
