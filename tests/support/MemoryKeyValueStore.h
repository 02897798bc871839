#pragma once

#include "platform/KeyValueSync.h"

#include <QHash>
#include <QVariant>

#include <memory>

namespace tmk::test {

// An in-memory key-value store. Instances made over one shared Cloud stand for two computers: a
// write on one makes every other emit changedExternally (queued, on the main thread).
class MemoryKeyValueStore : public KeyValueSync {
    Q_OBJECT
public:
    struct Cloud {
        QHash<QString, QVariant> values;
        QList<MemoryKeyValueStore*> members;
    };

    explicit MemoryKeyValueStore(std::shared_ptr<Cloud> cloud = std::make_shared<Cloud>(), QObject* parent = nullptr);
    ~MemoryKeyValueStore() override;
    // A second computer on the same cloud.
    static std::pair<MemoryKeyValueStore*, MemoryKeyValueStore*> makePair();

    std::shared_ptr<Cloud> cloud() const { return m_cloud; }
    int synchronizeCount() const { return m_synchronized; }

    std::optional<QByteArray> data(const QString& key) const override;
    std::optional<QStringList> stringList(const QString& key) const override;
    std::optional<bool> boolean(const QString& key) const override;
    bool hasValue(const QString& key) const override;
    void setData(const QString& key, const QByteArray& value) override;
    void setStringList(const QString& key, const QStringList& value) override;
    void setBoolean(const QString& key, bool value) override;
    void remove(const QString& key) override;
    void synchronize() override { ++m_synchronized; }

private:
    void changed();

    std::shared_ptr<Cloud> m_cloud;
    int m_synchronized = 0;
};

} // namespace tmk::test
