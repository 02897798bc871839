#pragma once

#include "activity/ActivityEvent.h"
#include "activity/ActivitySession.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace tmk {

// The files of the activity folder: one JSON-lines file per local day ("yyyy-MM-dd.jsonl") and
// "sessions.json". Blocking file work; the activity log runs it on its writer thread. Nothing
// here reports an error: what cannot be listed, read or decoded counts as absent.
class ActivityDayFiles {
public:
    static constexpr int maxLoadedFiles = 7;
    static constexpr int maxLoadedEvents = 2000;
    static constexpr int maxSavedSessions = 300;
    static constexpr qint64 maxQueryEvents = 50000;
    static constexpr qint64 keepSeconds = 2592000; // 30 days

    // The day name of a moment in a zone, digits never localised.
    static QString dayName(const QDateTime& when, const QTimeZone& zone);

    // Day-file names (with extension) in the folder, extension exactly "jsonl", newest first.
    static QStringList dayFiles(const QString& folder);

    struct Read {
        QList<ActivityEvent> events; // file and line order
        int skipped = 0;             // lines that were not valid UTF-8 or did not decode
    };
    // Each line on its own: a torn or bad line costs only itself.
    static Read readDayFile(const QString& path);
    static Read readLines(QByteArrayView bytes);

    // Appends whole lines in one write; first ends a torn last line so the new ones stand alone.
    static bool appendLines(const QString& path, const QByteArray& lines);

    struct Loaded {
        QList<ActivityEvent> events;
        QList<ActivitySession> sessions;
    };
    // Deletes day files before cutoffDay, reads the seven newest, newest first, at most 2000.
    static Loaded load(const QString& folder, const QString& cutoffDay);

    // Events of from..to (inclusive) in the day files firstDay..lastDay whose ids are not in
    // `known`; stops once known plus found passes maxQueryEvents.
    static QList<ActivityEvent> query(const QString& folder, const QString& firstDay, const QString& lastDay,
                                      const QDateTime& from, const QDateTime& to, QSet<QUuid> known);

    static void deleteDayFilesBefore(const QString& folder, const QString& cutoffDay);
    static void saveSessions(const QString& folder, const QByteArray& bytes);
    static std::optional<QList<ActivitySession>> readSessions(const QString& folder);
    static qint64 diskUsage(const QString& folder);
    static void ensureFolder(const QString& folder);
};

} // namespace tmk
