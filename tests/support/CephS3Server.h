#pragma once

// A real S3 store for the storage tests: Ceph's RADOS Gateway over one monitor and one memstore
// OSD, everything in one folder, on loopback and free ports, with cephx keys made for the run
// and one gateway user with fresh random keys. A test run starts one cluster through
// ceph_s3_driver (tests/support/servers.sh), which writes <build>/test-servers/ceph/s3.json;
// shared() reads that file, or starts a cluster of its own when run without it.
#include "support/ChildProcess.h"

#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace tmk::test {

struct CephS3Endpoint {
    QString endpoint;    // "http://127.0.0.1:<port>"
    QString tlsEndpoint; // "https://localhost:<port>"
    QString caFile;      // PEM of the gateway's certificate, its own CA
    QString accessKey;
    QString secretKey;

    QJsonObject toJson() const;
    static CephS3Endpoint fromJson(const QJsonObject& object);
    bool isValid() const { return !endpoint.isEmpty() && !accessKey.isEmpty(); }
};

class CephS3Cluster {
public:
    CephS3Cluster();
    ~CephS3Cluster(); // stops every daemon by its pid: SIGTERM, SIGKILL 2 s later

    // Starts the cluster in `folder` (made when missing); false with `error` set when it can't.
    bool start(const QString& folder, QString* error);
    void stop();
    const CephS3Endpoint& endpoint() const { return m_endpoint; }

private:
    bool daemon(const QString& program, const QStringList& arguments, QString* error);
    QString m_folder;
    std::vector<std::unique_ptr<ChildProcess>> m_daemons;
    CephS3Endpoint m_endpoint;
};

class CephS3Server {
public:
    // The run's gateway; the test is skipped with the reason when none can be had.
    static const CephS3Endpoint* shared(QString* problem);
    // Where servers.sh's cluster describes itself.
    static QString stateFile();
};

} // namespace tmk::test
