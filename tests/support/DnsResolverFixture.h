#pragma once

#include "support/ChildProcess.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tmk::test {

// A real dnsmasq on 127.0.0.1 and a free UDP port that answers only from its own records for
// *.tandemark.test and never forwards. `home` holds a .digrc naming it, so a dig run with
// HOME set there asks this resolver. Stopped by its pid.
class DnsResolver {
public:
    DnsResolver() = default;
    ~DnsResolver();
    DnsResolver(const DnsResolver&) = delete;
    DnsResolver& operator=(const DnsResolver&) = delete;

    bool start(QString* error);
    void stop();

    quint16 port() const { return m_port; }
    QString home() const { return m_dir ? m_dir->filePath(QStringLiteral("home")) : QString(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ChildProcess> m_child;
    quint16 m_port = 0;
};

} // namespace tmk::test
