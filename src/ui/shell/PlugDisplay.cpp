/*
 * Maps a plug id to a symbol and a colour through two separate lookups, a fixed table here and the
 * plug catalogue. An id may be found in one and not in the other, and each lookup has its own
 * fallback.
 */
#include "ui/shell/PlugDisplay.h"

#include "tools/PlugInfo.h"
#include "ui/shell/Theme.h"

namespace tmk {

QString plugSymbol(const QString& plug)
{
    struct Row {
        const char* plug;
        const char* symbol;
    };
    static const Row table[] = {
        {"data", "cylinder.split.1x2"},
        {"servers", "terminal"},
        {"cache", "bolt.horizontal"},
        {"web", "globe"},
        {"files", "folder"},
        {"network", "network"},
        {"devops", "cloud"},
        {"search", "magnifyingglass"},
        {"storage", "archivebox"},
        {"jobs", "clock.arrow.2.circlepath"},
        {"memory", "brain"},
        {"proxy", "point.3.connected.trianglepath.dotted"},
    };
    // "web" gives "globe", while "Web" matches no row and gets the fallback.
    for (const Row& row : table)
        if (plug == QLatin1String(row.plug))
            return QString::fromLatin1(row.symbol);
    return QStringLiteral("powerplug");
}

QColor plugTint(const QString& plug)
{
    for (const PlugInfo& info : PlugInfo::all())
        if (info.id == plug)
            return colorForName(info.tint);
    return Theme::accent();
}

} // namespace tmk
