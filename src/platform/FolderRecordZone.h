#pragma once

#include "platform/RecordZone.h"

#include <QFileSystemWatcher>
#include <QTimer>

#include <memory>

namespace tmk {

// The record zone kept in a folder the user syncs between devices:
// <sync folder>/zones/Tandemark/, one "<percent-encoded name>.record" JSON file per record (0600,
// folders 0700) and "zone.json" with the zone's epoch. A save writes a temporary file and renames
// it, so a reader never sees half a record. The change token is the epoch and the digest of every
// file delivered, so a stale token delivers again and never misses. File work runs on one worker
// thread; calls are awaited on the main thread. A watch on the folder emits changed() for what
// others write, never for this instance's own writes.
class FolderRecordZone : public RecordZone {
    Q_OBJECT
public:
    static inline const QString zoneName = QStringLiteral("Tandemark");
    static constexpr qint64 maxRecordBytes = 16'000'000;
    static constexpr int maxEncodedNameBytes = 200;

    struct Options {
        int batchLimit = 200;
        int settleMilliseconds = 500; // the watch's debounce
    };

    explicit FolderRecordZone(QString syncFolder, Options options, QObject* parent = nullptr);
    explicit FolderRecordZone(QString syncFolder, QObject* parent = nullptr)
        : FolderRecordZone(std::move(syncFolder), Options{}, parent)
    {
    }
    ~FolderRecordZone() override;

    QString syncFolder() const;
    QString zoneFolder() const;

    QCoro::Task<Result<Account, ZoneError>> accountStatus() override;
    QCoro::Task<Result<void, ZoneError>> saveZone() override;
    QCoro::Task<Result<ZoneChanges, ZoneError>> fetchChanges(std::optional<QByteArray> token) override;
    QCoro::Task<Result<void, ZoneError>> modify(QList<ZoneRecord> save, QStringList remove) override;

    // The file of a record: everything but A-Z, a-z, 0-9, "-" and "_" percent-encoded; empty when
    // the encoded name is empty or longer than 200 bytes.
    static QString fileNameFor(const QString& recordName);
    // The file form: {"fields":{key:{"<type>":value}},"format":1,"recordName":…,"recordType":…}.
    static std::optional<QByteArray> encodeRecord(const ZoneRecord& record);
    // Outside input: any fault is an error, never a crash. The record's name must equal the one
    // its file carries.
    static Result<ZoneRecord, ZoneError> decodeRecord(QByteArrayView bytes, const QString& expectedName);

private:
    struct Core;
    void watchFolders();
    QCoro::Task<> settle();

    std::shared_ptr<Core> m_core;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    bool m_settling = false;
};

} // namespace tmk
