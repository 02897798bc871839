/*
 * Keeps typed values in a hash that several stores share, so that a write through one is seen at
 * once by all and announced to the others. The shared part also lists its stores as plain
 * pointers: the constructor adds each one and the destructor takes it out, so changed() meets only
 * living objects.
 */
#include "MemoryKeyValueStore.h"

#include <QMetaObject>
#include <QPointer>

namespace tmk::test {

MemoryKeyValueStore::MemoryKeyValueStore(std::shared_ptr<Cloud> cloud, QObject* parent)
    : KeyValueSync(parent), m_cloud(std::move(cloud))
{
    m_cloud->members.append(this);
}

MemoryKeyValueStore::~MemoryKeyValueStore()
{
    m_cloud->members.removeAll(this);
}

std::pair<MemoryKeyValueStore*, MemoryKeyValueStore*> MemoryKeyValueStore::makePair()
{
    // Neither store gets a parent, so the caller must delete both.
    auto* first = new MemoryKeyValueStore();
    auto* second = new MemoryKeyValueStore(first->cloud());
    return {first, second};
}

void MemoryKeyValueStore::changed()
{
    for (MemoryKeyValueStore* other : m_cloud->members) {
        if (other == this)
            continue;
        // The signal is sent later from the event loop, after the write has returned. The guard
        // turns null if the receiver is deleted in the meantime.
        QPointer<MemoryKeyValueStore> guard(other);
        QMetaObject::invokeMethod(
            other, [guard] { if (guard) Q_EMIT guard->changedExternally(); }, Qt::QueuedConnection);
    }
}

std::optional<QByteArray> MemoryKeyValueStore::data(const QString& key) const
{
    const QVariant v = m_cloud->values.value(key);
    // A value of another type counts as absent and is not converted: a stored bool gives none
    // here, though hasValue() is true.
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

std::optional<QStringList> MemoryKeyValueStore::stringList(const QString& key) const
{
    const QVariant v = m_cloud->values.value(key);
    if (v.typeId() != QMetaType::QStringList)
        return std::nullopt;
    return v.toStringList();
}

std::optional<bool> MemoryKeyValueStore::boolean(const QString& key) const
{
    const QVariant v = m_cloud->values.value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

bool MemoryKeyValueStore::hasValue(const QString& key) const
{
    return m_cloud->values.contains(key);
}

void MemoryKeyValueStore::setData(const QString& key, const QByteArray& value)
{
    m_cloud->values.insert(key, value);
    changed();
}

void MemoryKeyValueStore::setStringList(const QString& key, const QStringList& value)
{
    m_cloud->values.insert(key, value);
    changed();
}

void MemoryKeyValueStore::setBoolean(const QString& key, bool value)
{
    m_cloud->values.insert(key, value);
    changed();
}

void MemoryKeyValueStore::remove(const QString& key)
{
    // The others are told even when the key was not there.
    m_cloud->values.remove(key);
    changed();
}

} // namespace tmk::test
