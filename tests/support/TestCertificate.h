#pragma once

#include <QString>

namespace tmk::test {

// One self-signed certificate for the TLS tests of every server (PostgreSQL, MariaDB, Redis),
// made by `openssl req -x509` in a folder of the test's: it names localhost, db.test and
// 127.0.0.1, and is its own CA, so tests hand `certificate` in as the CA bundle.
struct TestCertificate {
    QString certificate; // PEM
    QString key;         // PEM, mode 0600

    // Makes the pair in `folder` (which must exist); fails the current test with openssl's words
    // and returns an empty pair when it can't.
    static TestCertificate make(const QString& folder);
    bool isValid() const { return !certificate.isEmpty(); }
};

} // namespace tmk::test
