// The storage and search plugs' costs, against a small HTTP server on loopback in this process:
// - s3_get of a 256 MB streamed object against s3_get of a 1 MB one. Goal: within 1.5x, which
//   shows that the read stops at the cap.
// - a cluster request answered with 5 MB of JSON (re-printed) against a plain
//   QNetworkAccessManager GET of the same answer, one parse and one pretty write. Goal: within 1.3x.
// - signing a 10 MB PUT against one SHA-256 of the same 10 MB. Goal: within 1.1x, which catches
//   hashing the body twice.
#include "platform/Json.h"
#include "platform/MemorySecretBackend.h"
#include "plugs/content/HttpTransport.h"
#include "plugs/content/S3Client.h"
#include "plugs/content/SearchClusterClient.h"
#include "plugs/content/StoragePlug.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "tools/ToolError.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

using namespace tmk;

// These are powers of two while served_MB counts in 1e6 bytes, so the whole big object would show
// as about 268.4 and the small one as about 1.05.
constexpr qint64 kBig = 256LL * 1024 * 1024;
constexpr qint64 kSmall = 1024 * 1024;
constexpr qint64 kPiece = 64 * 1024;

// Bytes of object bodies the server handed to its sockets, over all requests.
std::atomic<qint64> g_served{0};

QByteArray jsonAnswer()
{
    // Built once and then shared by the main thread and the server thread. The language makes the
    // first call of a local static's initializer safe between threads.
    static const QByteArray body = [] {
        QJsonArray hits;
        QByteArray out;
        for (int i = 0; out.size() < 5'000'000; ++i) {
            hits.append(QJsonObject{{"_index", "logs-2026.01"}, {"_id", QString::number(i)}, {"_score", 1},
                                    {"_source", QJsonObject{{"status", 500 + i % 4}, {"service", "api"},
                                                            {"message", QStringLiteral("upstream timed out, request %1").arg(i)}}}});
            // Writing the whole array is the only way its size is measured, and doing so for each
            // hit would make the cost grow with the square of the count. The answer therefore
            // holds a multiple of 1000 hits and runs somewhat past 5,000,000 bytes.
            if (i % 1000 == 999)
                out = *json::writeCompact(QJsonObject{{"hits", QJsonObject{{"hits", hits}}}});
        }
        return out;
    }();
    return body;
}

// HTTP/1.1 on 127.0.0.1: "/bench/big" and "/bench/small" stream that many bytes of 'x' in
// pieces as the socket drains, "/json" answers jsonAnswer(); each connection serves one request.
class BodyServer : public QTcpServer {
public:
    // Port 0 lets the system choose a free port, which ServerThread reads back with serverPort.
    BodyServer() { listen(QHostAddress::LocalHost, 0); }

protected:
    // Takes the descriptor directly, so the server's queue of pending connections is not used. The
    // socket is a child of the server and deletes itself once disconnected.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        auto buffer = std::make_shared<QByteArray>();
        // -1 means no request has been read yet, a positive number is the body bytes still to
        // stream, and 0 means the whole answer has been handed to the socket. It is shared because
        // the handlers outlive this function and must see the same count.
        auto left = std::make_shared<qint64>(-1);
        const auto pump = [socket, left] {
            static const QByteArray piece(kPiece, 'x');
            // Stops once 256 KiB wait in the socket, and bytesWritten calls pump again as they
            // drain. Without this limit the whole object would be queued at once, and g_served
            // would show its full size even when the client stopped reading early.
            while (*left > 0 && socket->bytesToWrite() < 4 * kPiece) {
                const qint64 n = std::min(*left, kPiece);
                socket->write(piece.constData(), n);
                *left -= n;
                g_served += n;
            }
            // Both conditions are needed: for "/json" the count is 0 at once while about 5 MB
            // still wait in the socket. A later bytesWritten finds the queue empty and closes the
            // connection.
            if (*left == 0 && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer, left, pump] {
            *buffer += socket->readAll();
            // A request may arrive in several parts, so nothing is answered before the blank line
            // that ends its headers. Once left is 0 or more an answer has begun, and further input
            // is ignored.
            if (*left >= 0 || !buffer->contains("\r\n\r\n"))
                return;
            // The request line "GET /bench/big HTTP/1.1" splits at its spaces, which makes part 1
            // "/bench/big". value(1) gives an empty array when there is no such part, and that
            // ends up with the small object.
            const QByteArray target = buffer->split(' ').value(1);
            if (target == "/json") {
                const QByteArray& body = jsonAnswer();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                *left = 0;
            } else {
                const qint64 size = target.endsWith("/big") ? kBig : kSmall;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: "
                              + QByteArray::number(size) + "\r\n\r\n");
                *left = size;
            }
            pump();
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

// The switch answers false, so these stores run with sync off whatever the machine's settings are.
Store::Options storeOptions(const QString& folder)
{
    Store::Options options;
    options.dataFolder = folder;
    options.syncSwitch = [] { return std::optional<bool>(false); };
    return options;
}

// The server runs in a thread of its own, as a store on another machine would, so its writing
// is not timed as the client's work.
class ServerThread : public QThread {
public:
    // Returns only when the server is listening, so port() needs no lock: m_port is written once,
    // before any caller can have the object.
    ServerThread()
    {
        start();
        std::unique_lock lock(m_mutex);
        // The predicate covers a thread that sets the port and notifies before this wait begins; a
        // bare wait would then sleep on.
        m_ready.wait(lock, [this] { return m_port != 0; });
    }
    ~ServerThread() override
    {
        // quit ends the event loop in run, and wait holds the destructor until the BodyServer
        // there has been destroyed, while the mutex and the other members still exist.
        quit();
        wait();
    }
    quint16 port() const { return m_port; }

protected:
    void run() override
    {
        // Made here and not as a member, so that the server and its sockets belong to this thread
        // and exec below delivers their events.
        BodyServer server;
        {
            std::lock_guard lock(m_mutex);
            m_port = server.serverPort();
        }
        m_ready.notify_all();
        exec();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    quint16 m_port = 0;
};

// Member order matters: the store's initializer needs the folder, and the constructor body needs
// the server's port. Destruction runs the other way, so the server thread stops before the store
// and its folder go.
struct World {
    World()
    {
        // Secrets are kept in memory for the run, so the user's own keychain is not involved.
        Keychain::setBackend(secrets);
        s3 = Connection::make(QStringLiteral("bench-s3"), ConnectionKind::S3);
        s3.host = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        s3.username = QStringLiteral("AKIDBENCH");
        s3.database = QStringLiteral("bench");
        store.upsertConnection(s3);
        // Filed under the id that make gave the connection, so s3 must keep that id for its secret
        // to be found.
        secrets->putItem(Keychain::connectionAccount(s3.id), {"bench-secret", false});
        cluster = Connection::make(QStringLiteral("bench-es"), ConnectionKind::Elasticsearch);
        cluster.host = QStringLiteral("127.0.0.1");
        cluster.port = server.port();
        store.upsertConnection(cluster);
        jsonAnswer(); // made before any timing
    }

    QTemporaryDir folder;
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    Store store{storeOptions(folder.path())};
    ServerThread server;
    Connection s3;
    Connection cluster;
};

World* g_world = nullptr; // made in main, inside the application's lifetime

// Usable only while main holds the World; the pointer is null before and after.
World& world()
{
    return *g_world;
}

// The key is taken by value, so it lives in the coroutine's frame. A ToolError is printed and
// becomes -1, which both size checks in the caller's loop treat as a failure.
QCoro::Task<qsizetype> s3Get(StoragePlug* plug, QString key)
{
    try {
        // The arguments, client, tool name and context are named locals, so they stay alive in the
        // frame while prepare or run is suspended.
        const QJsonObject arguments{{"target", "bench-s3"}, {"key", key}};
        const MCPClient client{QStringLiteral("bench"), QStringLiteral("1"), QStringLiteral("bench"), MCPClient::Transport::Stdio};
        const QString tool = QStringLiteral("s3_get");
        QCoro::Task<Prepared> preparing = plug->prepare(tool, arguments, client);
        Prepared prepared = co_await std::move(preparing);
        const ToolContext context;
        QCoro::Task<RunOutput> running = prepared.run(context);
        const RunOutput output = co_await std::move(running);
        co_return output.result.text.size();
    } catch (const ToolError& error) {
        std::fprintf(stderr, "s3_get: %s\n", qPrintable(error.description()));
        co_return -1;
    }
}

void s3Get(benchmark::State& state, const char* key)
{
    StoragePlug plug(world().store);
    // g_served adds up over all requests, so only the difference belongs to this run.
    const qint64 servedBefore = g_served;
    for (auto _ : state) {
        const qsizetype size = QCoro::waitFor(s3Get(&plug, QString::fromLatin1(key)));
        // A good read fills the cap for both objects, which means kSmall must not drop below
        // readCap. The -1 of a failed call is caught here too.
        if (size < StoragePlug::readCap) {
            state.SkipWithError("s3_get failed");
            return;
        }
    }
    // How much of the object left the server per read: near the cap when the read stops there.
    state.counters["served_MB"] = double(g_served - servedBefore) / 1e6 / double(state.iterations());
}

void s3GetBig(benchmark::State& state)
{
    s3Get(state, "big");
}

void s3GetSmall(benchmark::State& state)
{
    s3Get(state, "small");
}

QCoro::Task<qsizetype> clusterGet(const SearchClusterClient* client)
{
    try {
        const QString method = QStringLiteral("GET");
        const QString path = QStringLiteral("/json");
        QCoro::Task<SearchClusterClient::Answer> sending = client->request(world().cluster, method, path, std::nullopt);
        const SearchClusterClient::Answer answer = co_await std::move(sending);
        co_return answer.text.size();
    } catch (const ToolError& error) {
        std::fprintf(stderr, "cluster: %s\n", qPrintable(error.description()));
        co_return -1;
    }
}

void clusterRequest(benchmark::State& state)
{
    // Made once, outside the timing. The server closes each connection after one answer, so every
    // pass still opens a new one, as the plain side does too.
    HttpTransport transport;
    const SearchClusterClient client({&world().store, &transport, {}, 60000, false});
    for (auto _ : state) {
        if (QCoro::waitFor(clusterGet(&client)) <= 0) {
            state.SkipWithError("the request failed");
            return;
        }
    }
}

QCoro::Task<qsizetype> plainGet(QNetworkAccessManager* manager, QUrl url)
{
    QNetworkRequest request(url);
    QNetworkReply* reply = manager->get(request);
    co_await qCoro(reply).waitForFinished();
    const QByteArray body = reply->readAll();
    // The manager owns the reply until it is deleted, so without this the replies would pile up
    // over the passes. The body has already been read out.
    reply->deleteLater();
    const Result<QJsonValue> parsed = json::parse(body);
    if (!parsed.ok())
        co_return -1;
    const std::optional<QByteArray> pretty = json::writePretty(*parsed);
    // Turning the text into a QString is part of the timed floor.
    co_return pretty ? QString::fromUtf8(*pretty).size() : -1;
}

void plainRequestParsePrint(benchmark::State& state)
{
    QNetworkAccessManager manager;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/json").arg(world().server.port()));
    for (auto _ : state) {
        if (QCoro::waitFor(plainGet(&manager, url)) <= 0) {
            state.SkipWithError("the request failed");
            return;
        }
    }
}

// signPut and sha256Only use this one buffer, so they hash the same bytes, and the reference
// avoids copying 10 MB.
const QByteArray& tenMegabytes()
{
    static const QByteArray body(10'000'000, 'b');
    return body;
}

void signPut(benchmark::State& state)
{
    HttpTransport transport;
    Connection c = world().s3;
    S3Client::Options options;
    options.transport = &transport;
    const S3Client client = S3Client::make(c, QStringLiteral("bench-secret"), options);
    // The loop only builds the signed request. The client and its settings are made before it and
    // are not timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(client.build(QStringLiteral("PUT"), QStringLiteral("bench"), QStringLiteral("big.bin"), {},
                                              tenMegabytes()));
    // Counts 10,000,000 bytes per pass, as sha256Only does, so the two can be compared by
    // throughput as well as by time.
    state.SetBytesProcessed(state.iterations() * tenMegabytes().size());
}

void sha256Only(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QCryptographicHash::hash(tenMegabytes(), QCryptographicHash::Sha256));
    state.SetBytesProcessed(state.iterations() * tenMegabytes().size());
}

BENCHMARK(s3GetBig)->Unit(benchmark::kMillisecond);
BENCHMARK(s3GetSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(clusterRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(plainRequestParsePrint)->Unit(benchmark::kMillisecond);
BENCHMARK(signPut)->Unit(benchmark::kMillisecond);
BENCHMARK(sha256Only)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Made after the application and released before it, because the World's store and server use
    // Qt objects.
    auto made = std::make_unique<World>();
    g_world = made.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Cleared first, so world() is never left with a pointer to a deleted World.
    g_world = nullptr;
    made.reset();
    // Takes the in-memory backend out of the keychain again.
    Keychain::setBackend(nullptr);
    return 0;
}
