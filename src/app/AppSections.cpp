#include "app/AppSections.h"

#include "activity/UndoStore.h"
#include "hub/Hub.h"
#include "safety/ApprovalCenter.h"
#include "state/Store.h"
#include "ui/shell/AIAppSetup.h"
#include "ui/shell/Router.h"

namespace tmk::appSections {

namespace {

// Each returns the section's screen, or null for its placeholder.

QWidget* activityScreen()
{
    return nullptr; // ActivityView
}

QWidget* approvalsScreen()
{
    return nullptr; // ApprovalsView
}

QWidget* connectionsScreen()
{
    return nullptr; // ConnectionsView
}

QWidget* plugsScreen()
{
    return nullptr; // PlugsView
}

QWidget* vaultScreen()
{
    return nullptr; // VaultView
}

// The AI-app setup the home screen and the welcome window use: the empty one until the
// configuration writers exist.
AIAppSetup& aiAppSetup()
{
    return EmptyAIAppSetup::shared();
}

} // namespace

std::map<AppSection, MainWindow::SectionFactory> factories()
{
    return {
        {AppSection::Activity, activityScreen},
        {AppSection::Approvals, approvalsScreen},
        {AppSection::Connections, connectionsScreen},
        {AppSection::Plugs, plugsScreen},
        {AppSection::Vault, vaultScreen},
    };
}

HomeView::BannerFactory homeBanner()
{
    return {}; // AutoApproveBanner(store, false)
}

QWidget* makeMainContent(McpService* service, const HelpActions& help)
{
    MainWindow::Options options;
    options.home.model.store = &Store::shared();
    options.home.model.activity = &Hub::shared().activity();
    options.home.model.approvals = &ApprovalCenter::shared();
    options.home.model.router = &Router::shared();
    options.home.model.service = service;
    options.home.model.undo = &UndoStore::shared();
    options.home.model.setup = &aiAppSetup();
    options.home.banner = homeBanner();
    options.sections = factories();
    options.help = help;
    return new MainWindow(std::move(options));
}

} // namespace tmk::appSections
