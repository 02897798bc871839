// tandemark-testhub: the tandemark executable for the end-to-end tests. The same three run modes
// and the same application, with two test hooks: the plug "fake" comes after the twelve as an
// extra plug, and a scripted presenter approves, as "Test approver", every waiting call whose
// input contains "approve-me", and every undo_change, and leaves the others to time out
// (listing their input in "<run log>.waiting"; see installLateAnswers for one more). The "data"
// slot holds the real database plug, except that the fake plug's own sql undo points are put
// back by the fake plug.
// With TMK_TESTHUB_MEMORY_KEYRING=1 its secrets (the undo store's key) stay in memory; otherwise
// it uses the Secret Service on the session bus it is given. TMK_TESTHUB_SSH_CONFIG names an ssh
// config file that every ssh and scp run of the hub is given with -F.
#include "FakeRunPlug.h"

#include "app/AppPlugs.h"
#include "app/Application.h"
#include "app/PhoneRelayWiring.h"
#include "platform/MemorySecretBackend.h"
#include "platform/Threads.h"
#include "plugs/servers/SSHEndpoint.h"
#include "safety/ApprovalCenter.h"
#include "hub/Hub.h"
#include "hub/StubPlug.h"
#include "plugs/content/WebPlug.h"
#include "plugs/servers/DevOpsPlug.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "tools/SchemaSummarySource.h"
#include "platform/Json.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Router.h"

#include <QApplication>
#include <QAbstractItemModel>
#include <QJsonArray>
#include <QListView>
#include <QWidget>

#include <QFile>
#include <QHash>
#include <QTimer>

#include <memory>

namespace {

const QString undoSlot = QStringLiteral("data");

// The real plug of the "data" slot, which the hub asks to put back every sql undo point; the
// fake plug's snapshots are of that kind too, and go back to it.
class FakeUndoSlot : public tmk::Plug, public tmk::SchemaSummarySource {
public:
    explicit FakeUndoSlot(std::unique_ptr<tmk::Plug> data) : m_data(std::move(data)) {}
    QString id() const override { return m_data->id(); }
    QList<tmk::ToolSpec> tools() const override { return m_data->tools(); }
    QCoro::Task<tmk::Prepared> prepare(QString tool, QJsonObject arguments, tmk::MCPClient client) override
    {
        return m_data->prepare(std::move(tool), std::move(arguments), std::move(client));
    }
    QCoro::Task<QString> undo(tmk::UndoRecord record) override
    {
        if (record.summary.startsWith(QStringLiteral("Fake write on ")))
            return tmk::FakeRunPlug::putBack(std::move(record));
        return m_data->undo(std::move(record));
    }
    QCoro::Task<std::optional<QString>> readSchemaSummary(tmk::Connection connection) override
    {
        if (auto* source = dynamic_cast<tmk::SchemaSummarySource*>(m_data.get()))
            co_return co_await source->readSchemaSummary(std::move(connection));
        co_return std::nullopt;
    }

private:
    std::unique_ptr<tmk::Plug> m_data;
};

// TMK_TESTHUB_WEB_SEARCH, when set, is the base of all three search services. The browser
// connects only through the plug's own proxy, so the pages it opens are judged as the fetch's.
std::unique_ptr<tmk::Plug> makeTestWebPlug(tmk::Store& store)
{
    tmk::WebPlug::Options options;
    options.store = &store;
    if (const QString base = qEnvironmentVariable("TMK_TESTHUB_WEB_SEARCH"); !base.isEmpty())
        options.searchBases = {QUrl(base), QUrl(base), QUrl(base)};
    return std::make_unique<tmk::WebPlug>(std::move(options));
}

std::unique_ptr<tmk::Plug> makeTestPlug(const QString& id, tmk::Store& store)
{
    if (id == undoSlot)
        return std::make_unique<FakeUndoSlot>(tmk::makeAppPlug(id, store));
    if (id == QLatin1String("web"))
        return makeTestWebPlug(store);
    // With TMK_TESTHUB_DEVOPS_DIRS set, docker and kubectl are looked for only in those folders
    // (colon-separated), so a test's fakes run and never this machine's own.
    if (const QString dirs = qEnvironmentVariable("TMK_TESTHUB_DEVOPS_DIRS"); id == QLatin1String("devops") && !dirs.isEmpty()) {
        tmk::DevOpsPlug::Options options;
        options.programFolders = dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        return std::make_unique<tmk::DevOpsPlug>(store, std::move(options));
    }
    return tmk::makeAppPlug(id, store);
}

// With TMK_TESTHUB_APPROVAL_LOG set, requests whose input contains "answer-late" are noted
// there ("presented <input>"), and when one leaves the center the presenter approves it
// anyway, as a click on a card left on screen would, and notes both steps with the number of
// requests then waiting ("dismissed <input> <n>", "answered-late <input> <n>").
void note(const QString& line)
{
    const QString path = qEnvironmentVariable("TMK_TESTHUB_APPROVAL_LOG");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write((line + u'\n').toUtf8());
}

void installLateAnswers(tmk::ApprovalCenter& center)
{
    static QHash<QUuid, QString> late;
    center.dismisser = [&center](const QUuid& id) {
        const QString input = late.take(id);
        if (input.isEmpty())
            return;
        note(QStringLiteral("dismissed %1 %2").arg(input).arg(center.pending().size()));
        QTimer::singleShot(0, &center, [&center, id, input] {
            [](tmk::ApprovalCenter* c, QUuid requestID, QString text) -> tmk::Detached {
                co_await c->answer(requestID, tmk::ApprovalAnswer::approve(QStringLiteral("Test approver")));
                note(QStringLiteral("answered-late %1 %2").arg(text).arg(c->pending().size()));
            }(&center, id, input);
        });
    };
    center.presenter = [](const tmk::ApprovalRequest& request) {
        if (request.input.contains(QStringLiteral("answer-late"))) {
            late.insert(request.id, request.input);
            note(QStringLiteral("presented ") + request.input);
        }
    };
}

void installPresenter(tmk::ApprovalCenter& center)
{
    installLateAnswers(center);
    auto noteLate = center.presenter;
    center.presenter = [&center, noteLate](const tmk::ApprovalRequest& request) {
        noteLate(request);
        if (request.tool != QLatin1String("undo_change") && !request.input.contains(QStringLiteral("approve-me"))) {
            tmk::FakeRunPlug::logWaiting(request.input);
            return;
        }
        const QUuid id = request.id;
        // Answered from the event loop, as a person's click would be, not inside request().
        QTimer::singleShot(0, &center, [&center, id] {
            [](tmk::ApprovalCenter* c, QUuid requestID) -> tmk::Detached {
                co_await c->answer(requestID, tmk::ApprovalAnswer::approve(QStringLiteral("Test approver")));
            }(&center, id);
        });
    };
}

// Runs in place of the application's own plug registration, before the Store and the services.
void configureTesthub()
{
    if (qEnvironmentVariable("TMK_TESTHUB_MEMORY_KEYRING") == QLatin1String("1"))
        tmk::Keychain::setBackend(std::make_shared<tmk::MemorySecretBackend>());
    if (const QString config = qEnvironmentVariable("TMK_TESTHUB_SSH_CONFIG"); !config.isEmpty())
        tmk::SSHEndpoint::configure({{}, {}, config});
    tmk::Hub::configureShared([] {
        tmk::Hub::Options options;
        options.store = &tmk::Store::shared();
        options.plugFactory = makeTestPlug;
        options.extraPlugs = [](tmk::Store& store) {
            std::vector<std::unique_ptr<tmk::Plug>> extras;
            extras.push_back(std::make_unique<tmk::FakeRunPlug>(store));
            return extras;
        };
        tmk::addAppServices(options);
        return options;
    });
    installPresenter(tmk::ApprovalCenter::shared());
    tmk::FakeRunPlug::uiState = [] {
        const tmk::Router& router = tmk::Router::shared();
        const auto id = [](const std::optional<QUuid>& value) {
            return value ? QJsonValue(tmk::json::uuidText(*value)) : QJsonValue(QJsonValue::Null);
        };
        QJsonArray windows;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && !window->objectName().isEmpty())
                windows.append(window->objectName());
        // The main window's approvals badge and the popover's cards, as drawn now.
        QJsonValue badge = QJsonValue::Null;
        int cards = 0;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* main = window->findChild<tmk::MainWindow*>())
                badge = main->sidebar()->model()->index(int(tmk::AppSection::Approvals), 0).data(tmk::MainWindow::badgeRole).toInt();
            if (window->objectName() == QLatin1String("popover"))
                for (QWidget* card : window->findChildren<QWidget*>())
                    cards += card->objectName().startsWith(QLatin1String("card-")) && !card->isHidden();
        }
        return QJsonObject{
            {QStringLiteral("pending"), int(tmk::ApprovalCenter::shared().pending().size())},
            {QStringLiteral("badge"), badge},
            {QStringLiteral("popoverCards"), cards},
            {QStringLiteral("section"), router.section() ? QJsonValue(tmk::rawValue(*router.section())) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("eventID"), id(router.eventID())},
            {QStringLiteral("connectionID"), id(router.connectionID())},
            {QStringLiteral("replay"), router.replay()},
            {QStringLiteral("addConnection"), router.addConnection()},
            {QStringLiteral("windows"), windows},
        };
    };
}

} // namespace

int main(int argc, char** argv)
{
    // The phone's trust questions answered yes, for the relay's end-to-end runs.
    if (qEnvironmentVariable("TMK_TESTHUB_ALERTS") == QLatin1String("yes")) {
        auto yes = [](QString, QString) -> QCoro::Task<bool> { co_return true; };
        tmk::overridePhoneRelayAlerts({yes, yes});
    }
    return tmk::runTandemark(argc, argv, configureTesthub);
}
