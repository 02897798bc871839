#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tmk {

// A small key-value store shared with the user's other computers: data, text lists and Booleans
// by key. Lives on the main thread; `changedExternally` fires there when another computer changed
// a value, never for this instance's own writes.
class KeyValueSync : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~KeyValueSync() override = default;

    virtual std::optional<QByteArray> data(const QString& key) const = 0;
    virtual std::optional<QStringList> stringList(const QString& key) const = 0;
    virtual std::optional<bool> boolean(const QString& key) const = 0;
    // "Any value present", whatever its type.
    virtual bool hasValue(const QString& key) const = 0;

    virtual void setData(const QString& key, const QByteArray& value) = 0;
    virtual void setStringList(const QString& key, const QStringList& value) = 0;
    virtual void setBoolean(const QString& key, bool value) = 0;
    virtual void remove(const QString& key) = 0;

    // Asks for an early exchange; the result is not used.
    virtual void synchronize() = 0;

Q_SIGNALS:
    void changedExternally();
};

} // namespace tmk
