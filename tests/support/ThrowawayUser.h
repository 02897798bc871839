#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace tmk::test {

// A real user made with useradd for one test and removed however the test ends; needs root
// (made() is false otherwise). Its programs run through setpriv with asUser().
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
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }
    bool setPassword(const QByteArray& password) const;

    // setpriv's arguments that run the program after them as this user.
    QStringList asUser() const;

private:
    QString m_name;
    bool m_made = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

} // namespace tmk::test
