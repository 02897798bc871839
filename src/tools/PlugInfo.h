#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

namespace tmk {

// Display record of one plug for the screens (plugs page, home screen, diagnostics). Display
// data only: dispatch never reads it.
struct PlugInfo {
    enum class Status { Ready, Soon }; // soon: not available yet, no plug behind the row

    QString id;        // as Plug::id; also the value's identity
    QString title;
    QString symbol;    // symbol image name, mapped to a theme icon by the screens
    QString tagline;
    QStringList abilities;
    Status status = Status::Ready;
    QString tint;      // accent colour name

    bool operator==(const PlugInfo&) const = default;

    // The catalogue in display order: the twelve plugs and "sandbox". Built once, never changes.
    static const QList<PlugInfo>& all();
};

size_t qHash(const PlugInfo& info, size_t seed = 0);

} // namespace tmk
