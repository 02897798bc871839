#pragma once

#include <QByteArray>
#include <QString>

namespace tmk::test {

// A real user made with useradd for one test (root only), removed however the test ends.
class ThrowawayUser {
public:
    struct Options {
        QString shell = QStringLiteral("/usr/sbin/nologin");
        QString home; // empty: none; else made for the user
    };

    ThrowawayUser() : ThrowawayUser(Options{}) {}
    explicit ThrowawayUser(const Options& options);
    ~ThrowawayUser();
    ThrowawayUser(const ThrowawayUser&) = delete;
    ThrowawayUser& operator=(const ThrowawayUser&) = delete;

    bool made() const { return m_made; }
    const QString& name() const { return m_name; }
    bool setPassword(const QByteArray& password) const;

private:
    QString m_name;
    bool m_made = false;
};

} // namespace tmk::test
