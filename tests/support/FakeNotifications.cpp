/*
 * Appends, copies out and clears posted notifications under one mutex, so a test reads a snapshot
 * while other threads may still post.
 */
#include "FakeNotifications.h"

namespace tmk::test {

void FakeNotifications::post(const QString& title, const QString& body)
{
    QMutexLocker lock(&m_lock);
    m_posted.append({title, body});
}

QList<FakeNotifications::Posted> FakeNotifications::posted() const
{
    QMutexLocker lock(&m_lock);
    return m_posted;
}

void FakeNotifications::clear()
{
    QMutexLocker lock(&m_lock);
    m_posted.clear();
}

} // namespace tmk::test
