// Starts one Ceph S3 cluster for a test run: writes its endpoints and keys to <folder>/s3.json
// (mode 0600) once the gateway answers, then runs until SIGTERM or SIGINT and stops every daemon
// by its pid. Usage: ceph_s3_driver <folder>
#include "support/CephS3Server.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QSaveFile>

#include <csignal>
#include <cstdio>

namespace {
volatile std::sig_atomic_t stopping = 0;
void onSignal(int)
{
    stopping = 1;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ceph_s3_driver <folder>\n");
        return 2;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    tmk::test::CephS3Cluster cluster;
    QString error;
    if (!cluster.start(folder + QStringLiteral("/cluster"), &error)) {
        std::fprintf(stderr, "ceph_s3_driver: %s\n", qPrintable(error));
        return 1;
    }
    QSaveFile state(folder + QStringLiteral("/s3.json"));
    if (!state.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "ceph_s3_driver: cannot write s3.json\n");
        return 1;
    }
    state.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    state.write(QJsonDocument(cluster.endpoint().toJson()).toJson());
    if (!state.commit())
        return 1;
    while (!stopping)
        ::pause();
    cluster.stop();
    return 0;
}
