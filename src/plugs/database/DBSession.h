#pragma once

#include "plugs/database/DBResult.h"
#include "platform/SerialWorker.h"

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace tmk {

// One open database connection. Its client calls block, so each session owns one worker thread
// where they run in order; `run` and `close` are awaited on the main thread and resume there.
// Made and owned by DBPool; tool code never holds one.
class DBSession {
public:
    virtual ~DBSession() = default;
    DBSession(const DBSession&) = delete;
    DBSession& operator=(const DBSession&) = delete;

    // `simple` true: a read, run inside a read-only transaction the session opens and always
    // closes, so a statement misjudged as a read fails instead of writing. False: a change, which
    // also reports the changed rows and the last insert id. Throws DBError.
    QCoro::Task<DBResult> run(QString sql, bool simple);
    // Never fails; the session is unusable afterwards.
    QCoro::Task<> close();

protected:
    DBSession() = default;

    // Runs `job` on the worker and resumes on the main thread, rethrowing what it threw.
    QCoro::Task<> onWorker(std::function<void()> job);

    // On the worker.
    virtual DBResult runBlocking(const QString& sql, bool simple) = 0;
    virtual void closeBlocking() = 0;

    // A subclass's destructor closes its handle itself when close() was never awaited; no job
    // is queued by then, since every run is awaited by its owner.
    SerialWorker m_worker;
};

} // namespace tmk
