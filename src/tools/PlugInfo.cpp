/*
 * Holds the fixed catalogue of plug rows that screens display, and a hash for using a row as a
 * key. The row helper turns literals into a PlugInfo, makeCatalogue lists the rows in display
 * order, and all() keeps the one built list for the life of the process. The hash takes in the
 * same fields that equality compares.
 */
#include "tools/PlugInfo.h"

namespace tmk {

namespace {

// Builds one catalogue row from UTF-8 literals. The tint comes before the abilities here, while in
// PlugInfo it is the last field, so that status can be the trailing default that nearly every row
// omits.
PlugInfo row(const char* id, const char* title, const char* symbol, const char* tagline, const char* tint,
             QStringList abilities, PlugInfo::Status status = PlugInfo::Status::Ready)
{
    // Fields are filled by position, in the order PlugInfo declares them: id, title, symbol,
    // tagline, abilities, status, tint. Five of them are plain strings, so swapping two, or
    // reordering those in the struct, would still compile and show the wrong text.
    return PlugInfo{QString::fromUtf8(id),      QString::fromUtf8(title), QString::fromUtf8(symbol),
                    QString::fromUtf8(tagline), std::move(abilities),     status,
                    QString::fromUtf8(tint)};
}

// Each id has to stay unique and equal to the id of the plug it describes, since that word links
// the two. Tints are not unique: "indigo", "cyan" and "brown" each appear on two rows, so a colour
// cannot identify a plug. Only "sandbox" passes a status; the other twelve rows take Ready.
QList<PlugInfo> makeCatalogue()
{
    return {
        row("servers", "Servers", "server.rack", "Commands, files and copies over SSH", "indigo",
            {QStringLiteral("Run a command on one server or many at once"),
             QStringLiteral("Read and edit files, with a diff before saving"),
             QStringLiteral("Copy files between this computer and servers"),
             QStringLiteral("Jump hosts and live output")}),
        row("data", "Databases", "cylinder.split.1x2", "MySQL, PostgreSQL and SQLite, safely", "teal",
            {QStringLiteral("Ask in plain words, Tandemark picks the right database"),
             QStringLiteral("Whole schema in one call so SQL is right first time"),
             QStringLiteral("Changes show row counts first and can be undone"),
             QStringLiteral("Works through SSH tunnels")}),
        row("cache", "Redis & Memcached", "bolt.horizontal", "Inspect and change cache keys", "red",
            {QStringLiteral("Read keys, scan patterns"), QStringLiteral("Changes keep the old value for undo"),
             QStringLiteral("FLUSH always asks first")}),
        row("search", "Elasticsearch", "magnifyingglass", "Search and manage Elasticsearch / OpenSearch", "orange",
            {QStringLiteral("Query strings or full query DSL"), QStringLiteral("Index list with health and size"),
             QStringLiteral("Deletes always ask first")}),
        row("storage", "S3 & R2", "archivebox", "Buckets on AWS S3, Cloudflare R2, MinIO", "brown",
            {QStringLiteral("List, read and write objects"),
             QStringLiteral("Deletes and overwrites keep a copy for undo")}),
        row("web", "Web", "globe", "Search, read pages and PDFs, screenshots", "blue",
            {QStringLiteral("Search with your own Brave, Tavily or Exa key"),
             QStringLiteral("Read pages and PDFs as clean text"),
             QStringLiteral("Open JavaScript-heavy pages in a real browser, with screenshots")}),
        row("files", "Files", "folder", "Find and read files on this computer", "cyan",
            {QStringLiteral("File search inside folders you allow"), QStringLiteral("Read PDFs and Word files as text"),
             QStringLiteral("Edits, moves and Trash with undo"), QStringLiteral("Keys and .env files are never shared")}),
        row("network", "Network", "network", "DNS, ports, certificates, HTTP checks", "mint",
            {QStringLiteral("DNS lookups and WHOIS"), QStringLiteral("Is this port open?"),
             QStringLiteral("Certificate expiry and redirects")}),
        row("devops", "Cloud & DevOps", "cloud", "Docker, Kubernetes, Cloudflare, GitHub, GitLab", "purple",
            {QStringLiteral("docker and kubectl here or on a server"),
             QStringLiteral("Cloudflare, GitHub and GitLab APIs with tokens from the Vault"),
             QStringLiteral("Changes always follow your rules")}),
        row("jobs", "Jobs & Watchers", "clock.arrow.2.circlepath", "Background work and alerts", "pink",
            {QStringLiteral("Run long commands in the background"), QStringLiteral("Watch a URL and get notified"),
             QStringLiteral("Live output in Activity")}),
        row("memory", "Memory & Locks", "brain", "Shared notes and locks across AI apps", "indigo",
            {QStringLiteral("Notes every AI app can read"),
             QStringLiteral("Locks so two agents never deploy at once")}),
        row("proxy", "Proxy", "point.3.connected.trianglepath.dotted", "Put other MCP servers behind Tandemark", "cyan",
            {QStringLiteral("Same approvals, rules and activity for every tool"),
             QStringLiteral("Import from Claude Desktop in one click")}),
        row("sandbox", "Sandbox", "shippingbox", "Throwaway Linux machines on your computer", "brown",
            {QStringLiteral("Run untrusted code safely"), QStringLiteral("Gone when you're done")},
            PlugInfo::Status::Soon),
    };
}

} // namespace

const QList<PlugInfo>& PlugInfo::all()
{
    // Initialised on the first call, which the language makes thread-safe. The list is const and
    // never rebuilt, so references to its rows stay valid until static objects are destroyed at
    // exit.
    static const QList<PlugInfo> catalogue = makeCatalogue();
    return catalogue;
}

// Must cover no field that equality ignores, or equal rows could hash differently. A field added
// to PlugInfo joins the defaulted comparison by itself, but has to be added here by hand to count
// in the hash.
size_t qHash(const PlugInfo& info, size_t seed)
{
    // Each result becomes the next seed, so position matters: the same two texts swapped between
    // title and tagline normally give another hash.
    QtPrivate::QHashCombine combine;
    seed = combine(seed, info.id);
    seed = combine(seed, info.title);
    seed = combine(seed, info.symbol);
    seed = combine(seed, info.tagline);
    // The count goes in ahead of the lines, marking where the list ends and the later fields
    // begin. An empty list still contributes its 0.
    seed = combine(seed, info.abilities.size());
    for (const QString& line : info.abilities)
        seed = combine(seed, line);
    // Hashed as its number: Ready is 0 and Soon is 1.
    seed = combine(seed, static_cast<int>(info.status));
    seed = combine(seed, info.tint);
    return seed;
}

} // namespace tmk
