// The undo store over a given folder and the session's keyring, for a second process in the
// keyring tests and for trying the store from a shell:
//   undo_driver save <folder>   saves one record and prints its id
//   undo_driver list <folder>   prints "<id> used|unused" per record, newest first
#include "activity/UndoStore.h"
#include "platform/Json.h"

#include <QCoreApplication>
#include <QTextStream>

#include <qcoro/qcorotask.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 2 || (args[0] != QLatin1String("save") && args[0] != QLatin1String("list"))) {
        err << "usage: undo_driver save|list <folder>\n";
        return 2;
    }

    tmk::UndoStore store(tmk::UndoStore::Options{args[1], {}});
    QCoro::waitFor(store.load());
    int status = 0;
    if (args[0] == QLatin1String("save")) {
        tmk::UndoRecord record;
        record.kind = tmk::UndoRecord::Kind::memcached;
        record.connectionName = QStringLiteral("sessions");
        record.summary = QStringLiteral("Restore the previous user:1");
        record.filePath = QStringLiteral("user:1");
        record.fileContent = QStringLiteral("before");
        store.insert(record);
        store.save(record);
        QCoro::waitFor(store.flush());
        out << tmk::json::uuidText(record.id) << "\n";
    } else {
        for (const tmk::UndoRecord& record : store.records())
            out << tmk::json::uuidText(record.id) << (record.used ? " used" : " unused") << "\n";
    }
    if (!store.problem().isEmpty()) {
        err << store.problem() << "\n";
        status = 1;
    }
    return status;
}
