#pragma once

#include "state/SyncRelay.h"

#include <QByteArrayList>

namespace tmk::test {

// A relay that keeps every payload handed to it, for tests that check what would travel.
class RecordingRelay : public SyncRelay {
    Q_OBJECT
public:
    using SyncRelay::SyncRelay;

    void pushState(const QByteArray& payload) override { payloads.append(payload); }
    QString status() const override { return statusText; }
    void setStatus(QString text)
    {
        statusText = std::move(text);
        Q_EMIT statusChanged();
    }

    QByteArrayList payloads;
    QString statusText = QStringLiteral("Syncing through the sync folder");
};

} // namespace tmk::test
