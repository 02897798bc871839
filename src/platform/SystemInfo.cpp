/*
 * Collects facts about the computer from sysfs, Qt and sysconf, and turns a byte count into short
 * text. A source that gives nothing leaves its field at the default instead of failing the whole.
 */
#include "platform/SystemInfo.h"

#include "platform/RegularFile.h"

#include <QStringDecoder>
#include <QSysInfo>
#include <QThread>

#include <unistd.h>

namespace tmk {

SystemInfo SystemInfo::current()
{
    SystemInfo info;
    // Up to the first NUL or line break, invalid bytes replaced.
    if (Result<QByteArray> bytes = RegularFile::read(QStringLiteral("/sys/class/dmi/id/product_name"), 4096)) {
        QByteArray text = bytes.value();
        const qsizetype nul = text.indexOf('\0');
        if (nul >= 0)
            text.truncate(nul);
        info.productName = QString::fromUtf8(text).trimmed();
    }
    info.systemName = QSysInfo::prettyProductName();
    info.kernel = QSysInfo::kernelVersion();
    info.cores = QThread::idealThreadCount();
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 on failure, which would otherwise turn into a bogus product.
    if (pages > 0 && pageSize > 0)
        info.memoryBytes = qint64(pages) * qint64(pageSize);
    return info;
}

QString SystemInfo::formatMemory(qint64 bytes)
{
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    // One decimal below 100, none from there on: 1610612736 bytes is divided three times to 1.5
    // and gives "1.5 GB", while 17179869184 gives "16.0", shortened below to "16 GB".
    QString number = unit == 0 || value >= 100 ? QString::number(qRound64(value)) : QString::number(value, 'f', 1);
    if (number.endsWith(QLatin1String(".0")))
        number.chop(2);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace tmk
