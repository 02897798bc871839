#pragma once

#include "platform/HostResolver.h"

#include <QHash>
#include <QStringList>

#include <gtest/gtest.h>

namespace tmk::test {

// Answers names from its own table, so no lookup leaves this computer. A name may answer
// differently on each ask (a rebinding host); a resolver made `forbidden` fails the test when
// it is asked at all.
class FakeHostResolver final : public HostResolver {
public:
    explicit FakeHostResolver(bool forbidden = false) : m_forbidden(forbidden) {}

    // Each ask takes the next list; the last one stays.
    void set(const QString& host, QList<QList<QHostAddress>> answers) { m_answers.insert(host, std::move(answers)); }
    void set(const QString& host, QList<QHostAddress> answer) { set(host, QList<QList<QHostAddress>>{answer}); }

    QCoro::Task<Answer> resolve(QString host) override
    {
        asked.append(host);
        EXPECT_FALSE(m_forbidden) << "no lookup was expected, and " << host.toStdString() << " was asked for";
        Answer answer;
        auto it = m_answers.find(host);
        if (it == m_answers.end() || it->isEmpty()) {
            answer.error = QStringLiteral("Host %1 not found").arg(host);
            co_return answer;
        }
        answer.addresses = it->size() > 1 ? it->takeFirst() : it->first();
        co_return answer;
    }

    QStringList asked;

private:
    bool m_forbidden;
    QHash<QString, QList<QList<QHostAddress>>> m_answers;
};

} // namespace tmk::test
