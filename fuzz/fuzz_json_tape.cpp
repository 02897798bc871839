// Any bytes: whatever the quick reader takes, json::parse reads the same, and every record type
// decodes from it exactly as it does from Qt's JSON classes (the same records, the same refusals
// with the same words), as a list the way synced keys are read and as one backup.
#include "platform/Json.h"
#include "platform/JsonTape.h"
#include "state/Backup.h"
#include "state/ClientSettings.h"
#include "state/Connection.h"
#include "state/ProxyServer.h"
#include "state/RecordList.h"
#include "state/RecordReader.h"
#include "state/SafetyRule.h"
#include "state/SharedJSON.h"
#include "state/VaultItem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Names the broken expectation before stopping, so a finding says what disagreed.
#define require(condition)                                                                        \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "disagreement: %s (line %d)\n", #condition, __LINE__);          \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)

// A record read without an id or a date gets fresh ones; both readers' copies are made alike.
template <typename T>
void alignFresh(const tmk::RecordSource& source, const T& from, T& to)
{
    if constexpr (requires { to.id; }) {
        if (!source.has("id"))
            to.id = from.id;
    }
    if constexpr (requires { to.updatedAt; }) {
        if (!source.has("updatedAt"))
            to.updatedAt = from.updatedAt;
    }
    if constexpr (requires { to.lastSeen; }) {
        if (!source.has("lastSeen"))
            to.lastSeen = from.lastSeen;
    }
}

template <typename T>
void sameList(const tmk::json::Tape& tape, const QJsonValue& parsed)
{
    if (!parsed.isArray())
        return;
    const QJsonArray array = parsed.toArray();
    const auto check = [](const tmk::RecordSource& source, const T&) {
        return source.has("updatedAt") ? QString() : QStringLiteral("no date");
    };
    auto quick = tmk::RecordList<T>::read(tape, tmk::json::Tape::root, check);
    const auto slow = tmk::RecordList<T>::read(array, check);
    require(quick.refused.size() == slow.refused.size());
    for (qsizetype i = 0; i < slow.refused.size(); ++i)
        require(quick.refused[i].position == slow.refused[i].position && quick.refused[i].reason == slow.refused[i].reason);
    require(quick.records.size() == slow.records.size());
    // Kept records in order: the element each came from is the n-th one not refused.
    qsizetype kept = 0;
    qsizetype refused = 0;
    for (qsizetype i = 0, e = tape.first(tmk::json::Tape::root); i < tape.size(tmk::json::Tape::root); ++i, e = tape.next(e)) {
        if (refused < slow.refused.size() && slow.refused[refused].position == i) {
            ++refused;
            continue;
        }
        alignFresh(tmk::RecordSource(tape, e), slow.records[kept], quick.records[kept]);
        require(quick.records[kept] == slow.records[kept]);
        ++kept;
    }
}

// A backup's list, record by record, the fresh ids and dates of records without them aside.
template <typename T>
void sameRecords(const tmk::json::Tape& tape, const char* key, QList<T>& quick, const QList<T>& slow)
{
    const qsizetype list = tape.member(tmk::json::Tape::root, QLatin1StringView(key));
    require(list >= 0 && quick.size() == slow.size() && quick.size() == tape.size(list));
    for (qsizetype i = 0, e = tape.first(list); i < slow.size(); ++i, e = tape.next(e)) {
        alignFresh(tmk::RecordSource(tape, e), slow[i], quick[i]);
        require(quick[i] == slow[i]);
    }
}

void sameBackup(const tmk::json::Tape& tape, const QJsonValue& parsed)
{
    if (!parsed.isObject())
        return;
    const auto quick = tmk::Support::Backup::fromSource(tmk::RecordSource(tape, tmk::json::Tape::root));
    const auto slow = tmk::Support::Backup::fromJson(parsed.toObject());
    require(quick.ok() == slow.ok());
    if (!slow.ok()) {
        require(quick.error().message == slow.error().message);
        return;
    }
    require(quick->app == slow->app && quick->version == slow->version && quick->exportedAt == slow->exportedAt
            && quick->allowedFolders == slow->allowedFolders);
    tmk::Support::Backup fromTape = quick.value();
    sameRecords(tape, "connections", fromTape.connections, slow->connections);
    sameRecords(tape, "rules", fromTape.rules, slow->rules);
    sameRecords(tape, "vaultNames", fromTape.vaultNames, slow->vaultNames);
    sameRecords(tape, "proxyServers", fromTape.proxyServers, slow->proxyServers);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto tape = tmk::json::Tape::read(text);
    if (!tape)
        return 0;
    const auto parsed = tmk::sharedJSON::decode(text);
    require(parsed.ok());
    const QJsonValue quickValue = tape->toValue(tmk::json::Tape::root);
    require(tmk::sharedJSON::encode(quickValue) == tmk::sharedJSON::encode(parsed.value()));
    require(quickValue.type() == parsed->type());

    sameList<tmk::Connection>(*tape, parsed.value());
    sameList<tmk::SafetyRule>(*tape, parsed.value());
    sameList<tmk::VaultItem>(*tape, parsed.value());
    sameList<tmk::ClientSettings>(*tape, parsed.value());
    sameList<tmk::ProxyServer>(*tape, parsed.value());
    sameBackup(*tape, parsed.value());
    return 0;
}
