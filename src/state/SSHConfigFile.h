#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace tmk {

class Store;

// Reads the user's SSH configuration (~/.ssh/config and what it includes, three levels down at
// most) into the named hosts it declares, and imports the ones not yet saved as SSH connections
// that use the user's own SSH setup. Only Host, Match, HostName, User and Include are read; the
// files are never written. A FIFO, a device or an oversized file named by an Include is skipped at
// once. Reading runs on the caller's thread; importHosts on the main thread, where the Store is.
class SSHConfigFile {
public:
    struct Host {
        QString alias;    // one pattern of a Host line
        QString hostName; // the block's HostName, or empty
        QString user;     // the block's User, or empty
        bool operator==(const Host&) const = default;
    };

    // The hosts of <home>/.ssh/config (home empty: the user's home folder); empty when the file
    // is missing or unreadable.
    static QList<Host> load(const QString& home = {});
    // One file into the shared result: `taken` holds the aliases already listed by any file.
    static void parse(const QString& file, int depth, QSet<QString>& taken, QList<Host>& result, const QString& home);
    // Adds the hosts whose alias no saved SSH connection uses (compared lower-cased) and returns
    // how many. A host whose alias or user begins with "-" is left out: ssh would read it as an
    // option.
    static int importHosts(Store& store, const QString& home = {});

    // The note of an imported connection.
    static QString importNote(const QString& hostName);
};

size_t qHash(const SSHConfigFile::Host& host, size_t seed = 0);

} // namespace tmk
