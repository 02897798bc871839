#pragma once

#include "ui/shell/HelpActions.h"
#include "ui/shell/HomeView.h"
#include "ui/shell/MainWindow.h"

#include <QWidget>

namespace tmk {

class McpService;

// The main window's content as the composition root makes it: one factory per section, the
// home screen's banner place and the AI-app setup. Each section's screen plugs in at its own
// function in AppSections.cpp; until it does, the section shows its placeholder. Main thread.
namespace appSections {

// Activity … Vault; a factory that makes nothing leaves the placeholder.
std::map<AppSection, MainWindow::SectionFactory> factories();
// What the home screen shows under its header; empty: nothing.
HomeView::BannerFactory homeBanner();
// The main window's content over the shared services.
QWidget* makeMainContent(McpService* service, const HelpActions& help);

} // namespace appSections

} // namespace tmk
