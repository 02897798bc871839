#pragma once

#include "platform/KeyValueSync.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QJsonValue>
#include <QTimer>

namespace tmk {

// The key-value store kept in a folder that the user syncs between computers: one file per key,
// "<key>.json", holding the typed value as JSON, written atomically with mode 0600 in a 0700
// folder. A watcher on the folder reports what anyone but this instance changed. A file that is
// not a regular file, is a symbolic link or is larger than 16,000,000 bytes reads as absent; a
// write of the bytes the file already holds leaves it untouched.
class FolderKeyValueStore : public KeyValueSync {
    Q_OBJECT
public:
    explicit FolderKeyValueStore(QString folder, QObject* parent = nullptr);

    QString folder() const { return m_folder; }

    std::optional<QByteArray> data(const QString& key) const override;
    std::optional<QStringList> stringList(const QString& key) const override;
    std::optional<bool> boolean(const QString& key) const override;
    bool hasValue(const QString& key) const override;

    void setData(const QString& key, const QByteArray& value) override;
    void setStringList(const QString& key, const QStringList& value) override;
    void setBoolean(const QString& key, bool value) override;
    void remove(const QString& key) override;

    void synchronize() override;

    // Keys are plain names: letters, digits, ".", "_" and "-", not starting with a dot.
    static bool isValidKey(const QString& key);

private:
    struct Entry {
        QByteArray fileBytes; // as last read or written, to tell our own writes from others'
        QJsonValue value;     // undefined when the file does not decode
        QString type;
    };

    void ensureFolder() const;
    QString pathFor(const QString& key) const;
    void write(const QString& key, const QString& type, const QJsonValue& value);
    // Reads the folder again; true when anything differs from what this instance knew.
    bool rescan();
    void watch();
    const Entry* typed(const QString& key, const QString& type) const;

    QString m_folder;
    QHash<QString, Entry> m_entries;
    QHash<QString, QString> m_refused; // key -> why it was not read, logged once per reason
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};

} // namespace tmk
