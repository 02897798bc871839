/*
 * Builds the main window's two columns and keeps them in step with the services in the options. A
 * click in the list sets the router's section, the router's signal leads to showSection(), and
 * that moves the selection and swaps the screen, so both clicks and outside navigation take the
 * same path. Badge and footer are recomputed in full from the services whenever one of their
 * signals arrives. Each service pointer may be null and then counts as its idle state. The
 * constructor connects the signals first and then runs the three refreshes once to fill the
 * window.
 */
#include "ui/shell/MainWindow.h"

#include "activity/ActivityLog.h"
#include "mcp/McpService.h"
#include "safety/ApprovalCenter.h"
#include "state/Store.h"
#include "ui/shell/Divider.h"
#include "ui/shell/EmptyStateView.h"
#include "ui/shell/LineLimitedLabel.h"
#include "ui/shell/Router.h"
#include "ui/shell/SettingsCommand.h"
#include "ui/shell/StatusDot.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace tmk {

namespace {

// Draws the row as the style does, then the count on a capsule at the trailing edge; the item's
// text stays the plain title, which is also its accessible name.
class BadgeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Rows are at least 30 px high; a style or font that asks for more keeps its own height.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(qMax(size.height(), 30));
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        // An item without the role yields an invalid variant, which converts to 0 and so draws no
        // badge.
        const int count = index.data(MainWindow::badgeRole).toInt();
        if (count <= 0)
            return;
        const QString text = QString::number(count);
        QFont font = Theme::font(Theme::TextStyle::Caption, QFont::DemiBold);
        const QFontMetrics metrics(font);
        const int height = metrics.height() + 2;
        // The width never drops below the height, so the rounded ends with a radius of half the
        // height fit even around one digit. With a height of 16, a 7 px digit gives 19, while a 2
        // px one would still give 16.
        const int width = qMax(height, metrics.horizontalAdvance(text) + 12);
        const QRect box(option.rect.right() - 8 - width, option.rect.center().y() - height / 2, width, height);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // A selected row already has the highlight behind it, so the capsule turns to translucent
        // white and the number to the highlight's text colour; other rows use a faint wash of the
        // theme's primary colour.
        const bool selected = option.state & QStyle::State_Selected;
        QColor fill = selected ? QColor(Qt::white) : Theme::current().primary;
        fill.setAlphaF(selected ? 0.3f : 0.12f);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(box), height / 2.0, height / 2.0);
        painter->fillPath(capsule, fill);
        painter->setFont(font);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText));
        painter->drawText(box, Qt::AlignCenter, text);
        painter->restore();
    }
};

// The footer's rounded panel in the control background colour.
class FooterPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The area outside the rounded corners is left unpainted, so the sidebar's surface shows
    // there.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, Theme::current().card);
    }
};

// The sidebar's surface: the window colour with a faint tint of the text colour.
class SidebarSurface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const Theme& theme = Theme::current();
        // The opaque fill has to come first: the tint on top is just 3.5 percent opaque and relies
        // on the window colour beneath it.
        painter.fillRect(rect(), theme.window);
        QColor tint = theme.primary;
        tint.setAlphaF(0.035f);
        painter.fillRect(rect(), tint);
    }
};

QString placeholderMessage()
{
    return QStringLiteral("This section is not available in this build yet.");
}

} // namespace

// Paused wins over the running state, so a paused app with a stopped service reads "Paused".
// statusColour() tests in the same order, which keeps text and dot in agreement.
QString MainWindow::statusText(bool paused, bool running)
{
    if (paused)
        return QStringLiteral("Paused");
    return running ? QStringLiteral("Ready for AI apps") : QStringLiteral("Not running");
}

QColor MainWindow::statusColour(bool paused, bool running)
{
    if (paused)
        return Theme::amber();
    return running ? Theme::green() : Theme::red();
}

// A pause stops the pulse even while clients are still connected: paused with 2 clients gives
// false, unpaused with 2 gives true.
bool MainWindow::dotPulses(bool paused, qsizetype liveClients)
{
    return !paused && liveClients > 0;
}

// Zero gets a sentence of its own; 1 gives "1 AI app active" and 3 gives "3 AI apps active".
QString MainWindow::activeAppsText(qsizetype liveClients)
{
    if (liveClients == 0)
        return QStringLiteral("No AI app connected right now");
    return QString::number(liveClients) + QStringLiteral(" AI app") + (liveClients == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" active");
}

QString MainWindow::sectionSymbol(AppSection section)
{
    switch (section) {
    case AppSection::Home: return QStringLiteral("house");
    case AppSection::Activity: return QStringLiteral("waveform.path.ecg");
    case AppSection::Approvals: return QStringLiteral("checkmark.shield");
    case AppSection::Connections: return QStringLiteral("point.3.filled.connected.trianglepath.dotted");
    case AppSection::Plugs: return QStringLiteral("powerplug");
    case AppSection::Vault: return QStringLiteral("lock.shield");
    }
    // Reached by a value that none of the cases names; it falls back to the plug symbol so that
    // the caller still gets a usable name.
    return QStringLiteral("powerplug");
}

MainWindow::MainWindow(Options options, QWidget* parent) : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("mainWindow"));
    // Read from the member, since the parameter has been moved from by now. The reference stays
    // valid for the whole constructor because m_options is not reassigned.
    const HomeModel::Options& services = m_options.home.model;
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("mainSplit"));
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    // Sidebar: the sections, the footer pinned below them.
    auto* sidebar = new SidebarSurface(split);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setMinimumWidth(sidebarMinimum);
    sidebar->setMaximumWidth(sidebarMaximum);
    auto* sideColumn = new QVBoxLayout(sidebar);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(0);

    m_items = new QStandardItemModel(this);
    // Rows are appended in the order of allSections, and selectRow() relies on that when it turns
    // a section's position there into a row number.
    for (const AppSection section : allSections) {
        // Accent normally, white on the selection's highlight.
        QIcon icon = symbols::icon(sectionSymbol(section), Theme::accent());
        const QIcon selected = symbols::icon(sectionSymbol(section), Qt::white);
        // The pixmaps are registered for the Selected mode, which item delegates ask for when they
        // draw a selected row. The list uses 18 px; the other sizes give requests for smaller or
        // larger icons a close match.
        for (const int side : {16, 18, 22, 32})
            icon.addPixmap(selected.pixmap(side, side), QIcon::Selected);
        auto* item = new QStandardItem(icon, sectionTitle(section));
        item->setEditable(false);
        // The section travels as an int in the item's data, so the click handler and
        // refreshBadge() can read it back without depending on the row's position.
        item->setData(int(section), sectionRole);
        item->setData(0, badgeRole);
        m_items->appendRow(item);
    }
    m_list = new QListView(sidebar);
    m_list->setObjectName(QStringLiteral("sections"));
    m_list->setAccessibleName(QStringLiteral("Sections"));
    m_list->setModel(m_items);
    m_list->setItemDelegate(new BadgeDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(18, 18));
    m_list->setSpacing(1);
    m_list->setFont(Theme::font(Theme::TextStyle::Body));
    m_list->setFocusPolicy(Qt::StrongFocus);
    // One surface for the whole sidebar, the footer's panel standing out on it.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    sideColumn->addWidget(m_list, 1);
    // currentChanged covers the keyboard as well as the mouse. The handler sets just the router
    // and leaves the screen alone; the router's own signal brings in showSection(). An invalid
    // index, as left by a cleared selection, is ignored.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid() && m_options.home.model.router)
            m_options.home.model.router->setSection(AppSection(current.data(sectionRole).toInt()));
    });

    auto* footerRoom = new QWidget(sidebar);
    auto* room = new QVBoxLayout(footerRoom);
    room->setContentsMargins(10, 10, 10, 10);
    auto* footer = new FooterPanel(footerRoom);
    footer->setObjectName(QStringLiteral("statusFooter"));
    room->addWidget(footer);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(12, 12, 12, 12);
    footerColumn->setSpacing(8);
    m_statusRow = new QWidget(footer);
    auto* statusRow = new QHBoxLayout(m_statusRow);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    m_status = makeLabel(QString(), Theme::TextStyle::Caption, Tone::Primary, m_statusRow);
    m_status->setObjectName(QStringLiteral("footerStatus"));
    m_status->setFont(Theme::font(Theme::TextStyle::Caption, QFont::DemiBold));
    statusRow->addWidget(m_status);
    statusRow->addStretch();
    footerColumn->addWidget(m_statusRow);
    m_activeApps = makeLabel(QString(), Theme::TextStyle::Caption2, Tone::Secondary, footer);
    m_activeApps->setObjectName(QStringLiteral("footerActiveApps"));
    m_activeApps->setWordWrap(true);
    footerColumn->addWidget(m_activeApps);
    m_error = new LineLimitedLabel(QString(), 3, footer);
    m_error->setObjectName(QStringLiteral("footerError"));
    m_error->setFont(Theme::font(Theme::TextStyle::Caption2));
    m_error->setColor(Theme::red());
    m_error->hide();
    footerColumn->addWidget(m_error);
    footerColumn->addSpacing(2);
    footerColumn->addWidget(new Divider(footer));
    footerColumn->addSpacing(2);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(14);
    auto* gear = new SettingsButton(QStringLiteral("Settings"), QStringLiteral("gearshape"), footer);
    gear->setText(QStringLiteral("Settings"));
    gear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    gear->setFont(Theme::font(Theme::TextStyle::Callout));
    gear->setFocusPolicy(Qt::StrongFocus);
    buttons->addWidget(gear);
    buttons->addStretch();
    auto* help = new QToolButton(footer);
    help->setObjectName(QStringLiteral("helpMenu"));
    help->setIcon(symbols::icon(QStringLiteral("questionmark.circle"), Theme::current().secondary));
    help->setToolTip(helpToolTip);
    help->setAccessibleName(helpToolTip);
    help->setAutoRaise(true);
    help->setFocusPolicy(Qt::StrongFocus);
    help->setPopupMode(QToolButton::InstantPopup);
    help->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    m_helpMenu = new QMenu(help);
    m_helpMenu->setObjectName(QStringLiteral("helpMenuItems"));
    // An empty function leaves its entry visible but disabled and unconnected. The slot holds its
    // own copy of the function, because it runs long after the parameter is gone, and the
    // connection ends with this window.
    const auto item = [this](const QString& text, const std::function<void()>& action) {
        QAction* entry = m_helpMenu->addAction(text);
        entry->setEnabled(bool(action));
        if (action)
            connect(entry, &QAction::triggered, this, [action] { action(); });
    };
    item(QStringLiteral("Tandemark Help"), m_options.help.openHelp);
    item(QStringLiteral("Show the Welcome Guide"), m_options.help.showWelcome);
    m_helpMenu->addSeparator();
    item(QStringLiteral("Send Feedback\u2026"), m_options.help.sendFeedback);
    item(QStringLiteral("Report a Bug\u2026"), m_options.help.reportBug);
    help->setMenu(m_helpMenu);
    buttons->addWidget(help);
    footerColumn->addLayout(buttons);
    sideColumn->addWidget(footerRoom);

    // Detail column.
    m_detail = new QWidget(split);
    m_detail->setObjectName(QStringLiteral("detail"));
    m_detail->setMinimumSize(640, 520);
    m_detail->setAutoFillBackground(true);
    m_detail->setBackgroundRole(QPalette::Window);
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);

    split->addWidget(sidebar);
    split->addWidget(m_detail);
    // Extra width goes to the detail column; the sidebar starts at 220 px and can be dragged
    // between its limits of 200 and 260.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({sidebarIdeal, 960});
    // Keyboard focus runs from the sections to Settings and then to the help menu.
    setTabOrder(m_list, gear);
    setTabOrder(gear, help);

    // Absent services are skipped here and read as idle in the refresh methods, so the window
    // works with any subset of them.
    if (Router* router = services.router)
        connect(router, &Router::sectionChanged, this, &MainWindow::showSection);
    if (ApprovalCenter* approvals = services.approvals)
        connect(approvals, &ApprovalCenter::pendingChanged, this, &MainWindow::refreshBadge);
    if (Store* store = services.store)
        connect(store, &Store::pausedChanged, this, &MainWindow::refreshFooter);
    if (McpService* service = services.service) {
        connect(service, &McpService::socketRunningChanged, this, &MainWindow::refreshFooter);
        connect(service, &McpService::lastErrorChanged, this, &MainWindow::refreshFooter);
    }
    if (ActivityLog* activity = services.activity)
        connect(activity, &ActivityLog::liveClientsChanged, this, &MainWindow::refreshFooter);

    // A fresh connection carries no current state, so everything is read once by hand. These calls
    // also create the first status dot and the first screen, and they need the widgets above to
    // exist.
    refreshBadge();
    refreshFooter();
    showSection();
}

// Returns a new widget without a parent; showSection() takes it over by putting it under m_detail.
// Home is built here even if the map has an entry for it. For the others, a missing entry, an
// empty factory and a factory that returns null all end in the placeholder.
QWidget* MainWindow::makeScreen(AppSection section)
{
    if (section == AppSection::Home)
        return new HomeView(m_options.home);
    const auto found = m_options.sections.find(section);
    QWidget* made = found != m_options.sections.end() && found->second ? found->second() : nullptr;
    if (!made)
        made = new EmptyStateView(sectionSymbol(section), sectionTitle(section), placeholderMessage());
    return made;
}

void MainWindow::showSection()
{
    const Router* router = m_options.home.model.router;
    // Without a router the window stays on Home. A router with no section also shows Home, but
    // m_shown keeps the empty value so that it compares equal on the next call.
    const std::optional<AppSection> section = router ? router->section() : std::optional<AppSection>(AppSection::Home);
    const AppSection shown = section.value_or(AppSection::Home);
    // Done before the early return, so the highlighted row is put right even when the screen
    // itself stays.
    selectRow();
    // A repeated signal for the section on show keeps the existing screen and whatever state it
    // holds. The test on m_screen lets the first call through, when m_shown is empty and the
    // router's section may be empty too.
    if (m_screen && m_shown == section)
        return;
    m_shown = section;
    if (m_screen) {
        // Later: the old screen may be the sender of the change that brought us here.
        m_detailLayout->removeWidget(m_screen);
        m_screen->hide();
        m_screen->deleteLater();
    }
    m_screen = makeScreen(shown);
    // setParent() leaves a widget hidden, and the detail column may already be on screen, so the
    // explicit show() below is needed.
    m_screen->setParent(m_detail);
    m_detailLayout->addWidget(m_screen);
    m_screen->show();
}

void MainWindow::selectRow()
{
    const Router* router = m_options.home.model.router;
    const std::optional<AppSection> section = router ? router->section() : std::nullopt;
    QItemSelectionModel* selection = m_list->selectionModel();
    // Without the blocker, moving the current row would emit currentChanged and set the router
    // again from inside its own notification. The view misses the model's signals as well, which
    // is why each path below repaints the viewport itself.
    const QSignalBlocker blocker(selection);
    // No router or no chosen section leaves every row unselected, even though showSection() then
    // displays Home.
    if (!section) {
        selection->clear();
        m_list->viewport()->update();
        return;
    }
    // The section's position in allSections is its row: the third entry there is found at offset 2
    // and selects row 2.
    const QModelIndex index = m_items->index(int(std::find(allSections.begin(), allSections.end(), *section) - allSections.begin()), 0);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_list->viewport()->update();
}

// Writes every row on each call, so no earlier count can linger: the approvals row gets the number
// of pending requests and the others get 0, which BadgeDelegate draws as no badge. Without an
// approval center the count is 0 too.
void MainWindow::refreshBadge()
{
    const ApprovalCenter* approvals = m_options.home.model.approvals;
    const int count = approvals ? int(approvals->pending().size()) : 0;
    for (int row = 0; row < m_items->rowCount(); ++row) {
        QStandardItem* item = m_items->item(row);
        const bool isApprovals = AppSection(item->data(sectionRole).toInt()) == AppSection::Approvals;
        item->setData(isApprovals ? count : 0, badgeRole);
        // The badge is read by assistive tools from the description; the name stays the title.
        item->setData(isApprovals && count > 0 ? QStringLiteral("%1 waiting").arg(count) : QString(), Qt::AccessibleDescriptionRole);
    }
}

// Recomputes the footer from scratch, so any of the connected signals can call it in any order.
// With no services at all it shows "Not running", a red dot and no app connected.
void MainWindow::refreshFooter()
{
    const HomeModel::Options& services = m_options.home.model;
    const bool paused = services.store && services.store->paused();
    const bool running = services.service && services.service->socketRunning();
    const qsizetype live = services.activity ? services.activity->liveClients().size() : 0;
    const QColor colour = statusColour(paused, running);
    const bool pulsing = dotPulses(paused, live);
    // The dot decides its pulse once, when first shown: a changed pulse needs a new dot.
    if (!m_dot || m_dot->color() != colour || m_dot->pulsing() != pulsing) {
        // Deleting a widget also takes it out of its layout, and on the first call the pointer is
        // null, which delete accepts.
        delete m_dot;
        m_dot = new StatusDot(colour, pulsing, m_statusRow);
        m_dot->setObjectName(QStringLiteral("footerDot"));
        // Index 0 puts the dot ahead of the status text and the stretch added in the constructor.
        static_cast<QHBoxLayout*>(m_statusRow->layout())->insertWidget(0, m_dot);
        // A child created under a visible parent starts hidden and must be shown; before the
        // window's first show, the parent brings the dot up with it.
        if (m_statusRow->isVisible())
            m_dot->show();
    }
    m_status->setText(statusText(paused, running));
    m_activeApps->setText(activeAppsText(live));
    const std::optional<QString> error = services.service ? services.service->lastError() : std::nullopt;
    m_error->setText(error.value_or(QString()));
    // A present but empty error counts as none, and the hidden label takes no room in the footer.
    m_error->setVisible(error.has_value() && !error->isEmpty());
}

} // namespace tmk
