#pragma once

#include "activity/UndoRecord.h"
#include "platform/Threads.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <functional>
#include <optional>

namespace tmk {

// The undo points of the last seven days: a list in memory, newest first, and one file per record
// in the Undo folder, sealed with AES-256-GCM under a key kept in the keyring.
//
// Lives on the main thread. Keyring calls, sealing and file work run off it and are awaited. The
// store's disk work (load, save, markUsed) runs as one queue, one step after the other, so a
// rewrite never lands before the first write of the same record.
//
// While the key cannot be read, no file is touched: the load skips them all, saves keep their
// records in memory, and `problem` says why. The load asks the keyring even when there is no
// file, so `problem` is known from the start. The next save that gets the key loads the skipped
// files, writes the held records, and clears `problem`. A problem found by the load is not
// logged here: start-up logs it once; one found later is.
class UndoStore : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 lifetimeSeconds = 604800;
    static inline const QString keyAccount = QStringLiteral("undo.encryption.key");

    struct Options {
        QString folder;                 // the Undo folder; empty: "Undo" in the data folder
        std::function<QDateTime()> now; // the current time; the system clock when empty
    };

    explicit UndoStore(Options options = {}, QObject* parent = nullptr);
    // Await flush() before destroying a store that still has queued work.
    ~UndoStore() override;

    // The application's store, made on first use. Start-up awaits its load() before serving.
    static UndoStore& shared();

    // Every undo point known in this run, newest first.
    const QList<UndoRecord>& records() const { return m_records; }
    // Puts a new record at the front of records (the hub does, after a change, before save).
    void insert(UndoRecord record);

    // Empty while all is well; else the sentence to show. Never holds a secret.
    const QString& problem() const { return m_problem; }

    // The folder, made (mode 0700) when missing; its location even when making it failed.
    QString folder() const;
    // "<ID>.undo" with the upper-case id.
    static QString fileName(const QUuid& id);

    // Writes or rewrites the record's file; leaves records untouched; reports nothing.
    void save(UndoRecord record);
    // Marks the first record with this id used and rewrites its file. When the rewrite fails the
    // file is removed instead, so the change is not offered again after a restart.
    void markUsed(const QUuid& id);
    // A copy of the newest unused record of the event.
    std::optional<UndoRecord> unusedRecord(const QUuid& eventID) const;
    // Replaces records with what the folder holds, deleting records older than seven days.
    QCoro::Task<> load();
    // Completes when everything queued before it is done.
    QCoro::Task<> flush();

Q_SIGNALS:
    void recordsChanged();
    void problemChanged();

private:
    struct Turn;
    struct KeyAnswer {
        QByteArray key;
        QString reason; // empty when the key is there
    };

    QDateTime now() const;
    void releaseTurn();
    void setProblem(const QString& reason, bool announce = true);
    void hold(const UndoRecord& record);
    void sortRecords();

    QCoro::Task<KeyAnswer> encryptionKey();
    QCoro::Task<> recover(QByteArray key);
    QCoro::Task<bool> writeSealed(QByteArray key, UndoRecord record);
    Detached runSave(UndoRecord record);
    Detached runRewrite(UndoRecord record);

    Options m_options;
    QList<UndoRecord> m_records;
    QList<UndoRecord> m_held;       // saved while the key could not be had
    bool m_skippedForKey = false;   // files left unread for want of the key
    QString m_problem;

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace tmk
