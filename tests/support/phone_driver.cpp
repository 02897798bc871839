// A companion phone from the command line, on a zone folder: shows its pairing code, announces
// itself, lists what the computer published, answers a request, and prints events and the state
// snapshot.
//
//   phone_driver --zone <Sync>/zones/Tandemark --key phone.pem --id PHONE-1 --name "Test Phone" <command>
//   commands: code | announce | list | answer (--first-pending | --request <ID>) --status <word>
//             [--bad-signature] [--unsigned] | events | state
#include "platform/Json.h"
#include "safety/ApprovalSigning.h"
#include "support/PhoneKey.h"
#include "support/TestPhone.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <cstdio>

namespace {

// Parses the options, loads the phone's private key and runs one command against a TestPhone on
// the sync folder. Records read from the zone are turned into JSON by fieldsJson and printed one
// per line; an answer goes the other way, from the options into TestPhone::answer. The exit code
// is 0 on success, 1 when the key, the zone or the request fails, and 2 for a command line that
// cannot be used.
int usage()
{
    std::fprintf(stderr, "usage: phone_driver --zone <folder> --key <pem> [--id ID] [--name NAME] "
                         "code|announce|list|answer|events|state [options]\n");
    return 2;
}

void print(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Flattens a record into one JSON object. JSON has no dates or bytes, so a date becomes ISO text
// with milliseconds and bytes become base64, while an asset's bytes are taken as UTF-8 text. The
// type tags are not kept, so a reader has to know which field holds what.
QJsonObject fieldsJson(const tmk::ZoneRecord& record)
{
    QJsonObject out;
    for (auto it = record.fields.cbegin(); it != record.fields.cend(); ++it) {
        switch (it->type) {
        case tmk::ZoneValue::Type::String:
            out.insert(it.key(), it->text);
            break;
        case tmk::ZoneValue::Type::Int64:
            out.insert(it.key(), it->integer);
            break;
        case tmk::ZoneValue::Type::Date:
            out.insert(it.key(), it->date.toString(Qt::ISODateWithMs));
            break;
        case tmk::ZoneValue::Type::Bytes:
            out.insert(it.key(), QString::fromLatin1(it->bytes.toBase64()));
            break;
        case tmk::ZoneValue::Type::Asset:
            out.insert(it.key(), QString::fromUtf8(it->bytes));
            break;
        }
    }
    // Inserted last, so the record's own name wins over a field that is also called recordName.
    out.insert(QStringLiteral("recordName"), record.name);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString zone, keyPath, id = QStringLiteral("PHONE-1"), name = QStringLiteral("Test Phone"), command;
    QString status = QStringLiteral("approved"), requestID;
    bool firstPending = false, bad = false, unsignedAnswer = false;
    // The first bare word is the command; a second one, or an unknown option, ends in usage().
    // Options may stand before or after the command.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Steps i past the value it takes, so the loop does not read that value as an option. At
        // the end of the list it gives an empty string, which is how a trailing "--zone" comes to
        // be refused below.
        auto next = [&]() { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == "--zone")
            zone = next();
        else if (a == "--key")
            keyPath = next();
        else if (a == "--id")
            id = next();
        else if (a == "--name")
            name = next();
        else if (a == "--status")
            status = next();
        else if (a == "--request")
            requestID = next();
        else if (a == "--first-pending")
            firstPending = true;
        else if (a == "--bad-signature")
            bad = true;
        else if (a == "--unsigned")
            unsignedAnswer = true;
        else if (command.isEmpty() && !a.startsWith("--"))
            command = a;
        else
            return usage();
    }
    // Every command needs both the zone and the key, even "code", which uses the key alone.
    if (zone.isEmpty() || keyPath.isEmpty() || command.isEmpty())
        return usage();
    QFile pem(keyPath);
    if (!pem.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the key\n");
        return 1;
    }
    auto key = tmk::test::PhoneKey::fromPem(pem.readAll());
    if (!key) {
        std::fprintf(stderr, "the key is not a P-256 private key\n");
        return 1;
    }
    // The zone folder is <sync folder>/zones/Tandemark.
    const QString sync = QDir::cleanPath(zone + QStringLiteral("/../.."));
    tmk::test::TestPhone phone(sync, id, name, *key);

    if (command == "code") {
        print(tmk::ApprovalSigning::pairingCode(key->publicKey()));
        return 0;
    }
    if (command == "announce")
        return phone.announce() ? 0 : 1;
    if (command == "list" || command == "events" || command == "state") {
        const QString type = command == "list" ? "Approval" : command == "events" ? "Event" : "State";
        for (const tmk::ZoneRecord& record : phone.records(type)) {
            // Requests that are already settled are left out of "list"; events and state records
            // are printed whatever they hold.
            if (command == "list" && record.text("status") != QStringLiteral("pending"))
                continue;
            print(QString::fromUtf8(*tmk::json::writeCompact(fieldsJson(record))));
        }
        return 0;
    }
    if (command == "answer") {
        // Takes precedence over --request, whose value is replaced by the name of the oldest
        // pending request.
        if (firstPending) {
            QList<tmk::ZoneRecord> pending = phone.records("Approval");
            pending.removeIf([](const tmk::ZoneRecord& r) { return r.text("status") != QStringLiteral("pending"); });
            // Oldest first. A record without createdAt compares as an invalid date, which Qt
            // orders before every valid one, so it would be picked first.
            std::sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) {
                return a.date("createdAt").value_or(QDateTime()) < b.date("createdAt").value_or(QDateTime());
            });
            if (pending.isEmpty()) {
                std::fprintf(stderr, "nothing is pending\n");
                return 1;
            }
            requestID = pending.first().name;
        }
        if (requestID.isEmpty())
            return usage();
        tmk::test::TestPhone::Answer answer;
        // Without options the answer is "approved" and signed; --bad-signature and --unsigned each
        // change one flag, so the two can be set independently.
        answer.status = status;
        answer.spoil = bad;
        answer.sign = !unsignedAnswer;
        // The name is put in upper case for the lookup and for the line printed afterwards, so
        // "ab-1" is looked up and reported as "AB-1".
        if (!phone.answer(requestID.toUpper(), answer)) {
            std::fprintf(stderr, "no such request\n");
            return 1;
        }
        print(requestID.toUpper());
        return 0;
    }
    // Reached when the command is none of the words above; by then the key has been read, so a bad
    // key is reported first.
    return usage();
}
