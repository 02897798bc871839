/*
 * Builds the four pages of the welcome window as columns of cards, rows and notes, and keeps three
 * of them in step with a WelcomeModel; the intro page is static. Those three constructors build
 * the widgets, connect the model's change signals to the show methods, then call these once for
 * the first state. A click is passed on to the model, and the page updates when the model signals
 * back. The three pages hold the model by reference, so it must outlive them. Some inner labels
 * are reached through object names set by the helpers in the welcome namespace.
 */
#include "ui/shell/WelcomePages.h"

#include "platform/AppInfo.h"
#include "platform/Threads.h"
#include "ui/shell/Card.h"
#include "ui/shell/Divider.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"
#include "ui/shell/WelcomeModel.h"
#include "ui/shell/WelcomePieces.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tmk {

namespace {

// The layout is installed on the page, so widgets added to it become the page's children and are
// deleted with it.
QVBoxLayout* pageColumn(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    return layout;
}

// The index counts from 0 as in the model, while the number shown counts from 1: page 2 gets the
// step number 3.
void addHeader(QVBoxLayout* layout, int page)
{
    layout->addWidget(welcome::stepHeader(QString::number(page + 1), welcome::stepTitle(page)));
    QLabel* intro = welcome::wrappedText(welcome::pageIntro(page), Theme::TextStyle::Callout, Tone::Secondary);
    intro->setObjectName(QStringLiteral("intro"));
    layout->addWidget(intro);
}

// A card around a column without spacing.
QVBoxLayout* addCard(QVBoxLayout* layout, Card** made = nullptr)
{
    auto* card = new Card(16);
    auto* column = new QVBoxLayout;
    // Gaps come only from what callers add, such as the padding in addDivider or the divider
    // margins in showRows.
    column->setSpacing(0);
    card->setContentLayout(column);
    layout->addWidget(card);
    if (made)
        *made = card;
    // Callers fill the column, not the card. The card itself is handed out through made for a
    // caller that has to name or hide it.
    return column;
}

// The padding applies on each side: 8 leaves 8 above and 8 below the line.
void addDivider(QVBoxLayout* column, int padding)
{
    column->addSpacing(padding);
    column->addWidget(new Divider);
    column->addSpacing(padding);
}

// The button has no parent yet; the layout it is added to gives it one. The name is for lookup,
// the text is also what a screen reader announces.
QPushButton* button(const QString& text, const QString& name)
{
    auto* made = new QPushButton(text);
    made->setObjectName(name);
    made->setAccessibleName(text);
    made->setFocusPolicy(Qt::StrongFocus);
    // Inside a dialog a push button is auto-default unless told otherwise, and could then be
    // triggered by the Enter key.
    made->setAutoDefault(false);
    return made;
}

// Finds the label by the name noteLine gives it. The widget passed must come from noteLine, as
// findChild returns null when there is no such label.
QLabel* noteText(QWidget* note)
{
    return note->findChild<QLabel*>(QStringLiteral("noteText"));
}

} // namespace


// The model parameter is ignored: the features are fixed texts, so nothing is connected or
// refreshed.
WelcomeIntroPage::WelcomeIntroPage(WelcomeModel&, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("welcomePage0"));
    QVBoxLayout* layout = pageColumn(this);
    addHeader(layout, 0);
    QVBoxLayout* column = addCard(layout);
    const QList<welcome::Feature> features = welcome::features();
    for (int i = 0; i < features.size(); ++i) {
        // A divider goes before each row but the first, so three features get two dividers.
        if (i > 0)
            addDivider(column, 8);
        column->addWidget(welcome::featureRow(features[i].symbol, features[i].title, features[i].text));
    }
    // Takes up the height left over, which keeps the content at the top of the page.
    layout->addStretch(1);
}

WelcomeAppsPage::WelcomeAppsPage(WelcomeModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("welcomePage1"));
    QVBoxLayout* layout = pageColumn(this);
    addHeader(layout, 1);
    Card* card = nullptr;
    m_rows = addCard(layout, &card);
    // Kept beside the column because showRows hides the whole card when it has no rows to show.
    m_card = card;
    m_card->setObjectName(QStringLiteral("targets"));
    // Asked once, while the page is built. When it is false m_launcher stays null, and the code
    // that uses it is connected only inside this branch.
    if (m_model.launcherShown()) {
        m_launcher = new QCheckBox(welcome::launcherToggleText());
        m_launcher->setObjectName(QStringLiteral("tmkToggle"));
        m_launcher->setAccessibleName(welcome::launcherToggleText());
        m_launcher->setChecked(m_model.tmkInstalled());
        // The clicked signal comes from the user's action and not from setChecked, so the update
        // below can't call setLauncher again.
        connect(m_launcher, &QCheckBox::clicked, this, [this](bool on) { m_model.setLauncher(on); });
        // The checkbox toggles itself on a click before the model has acted; this brings it to the
        // model's value when that changes.
        connect(&m_model, &WelcomeModel::tmkInstalledChanged, this, [this] { m_launcher->setChecked(m_model.tmkInstalled()); });
        layout->addWidget(m_launcher);
    }
    layout->addWidget(welcome::noteLine(QStringLiteral("terminal"), Theme::current().secondary, welcome::terminalNote()));
    QLabel* trademarks = welcome::wrappedText(welcome::trademarkText(), Theme::TextStyle::Caption2, Tone::Tertiary);
    trademarks->setObjectName(QStringLiteral("trademarks"));
    layout->addWidget(trademarks);
    layout->addStretch(1);
    connect(&m_model, &WelcomeModel::addedChanged, this, &WelcomeAppsPage::showRows);
    // Fills the card for the first time, so m_rows and m_card must be set by now.
    showRows();
}

// Rebuilds the whole list from the model on every addedChanged instead of patching one row. No
// pointer to a row's widgets may therefore be kept between calls.
void WelcomeAppsPage::showRows()
{
    // The old rows go later: one of their buttons may be the one being clicked.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        // The layout item and its widget are disposed of separately: takeAt only detaches the
        // item, and deleting the item leaves the widget alive.
        if (QWidget* widget = item->widget()) {
            // The widget stays in its parent until the event loop deletes it, and unless hidden it
            // would show along with the new rows.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<WelcomeModel::TargetRow> rows = m_model.targetRows();
    // Avoids an empty card when there are no targets; a later call that has rows shows it again.
    m_card->setVisible(!rows.isEmpty());
    const Theme& theme = Theme::current();
    for (int i = 0; i < rows.size(); ++i) {
        const WelcomeModel::TargetRow& row = rows[i];
        if (i > 0) {
            // The line and its margins form one widget, giving 6 above and 6 below, because the
            // column itself has no spacing.
            auto* divider = new QWidget;
            auto* holder = new QVBoxLayout(divider);
            holder->setContentsMargins(0, 6, 0, 6);
            holder->addWidget(new Divider);
            m_rows->addWidget(divider);
        }
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("target-") + row.target.id);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        // Indigo for an app that is present, grey for one that is not. The label is wider than the
        // symbol, 28 against 20, so the names line up whatever the symbol's shape.
        QLabel* symbol = welcome::symbolLabel(row.target.symbol, row.present ? Theme::indigo() : theme.systemGray, 20, 28);
        symbol->setObjectName(QStringLiteral("symbol"));
        symbol->setAlignment(Qt::AlignCenter);
        h->addWidget(symbol);
        QLabel* name = makeLabel(row.target.name, Theme::TextStyle::Callout);
        name->setFont(Theme::font(Theme::TextStyle::Callout, QFont::Medium));
        h->addWidget(name);
        if (!row.present) {
            QLabel* missing = makeLabel(welcome::notInstalledText(), Theme::TextStyle::Caption, Tone::Tertiary);
            missing->setObjectName(QStringLiteral("notInstalled"));
            h->addWidget(missing);
        }
        h->addStretch(1);
        // Independent of present: an app that was added but is no longer found shows both the not
        // installed text and the added mark.
        if (row.added) {
            auto* added = new QWidget;
            added->setObjectName(QStringLiteral("added"));
            auto* a = new QHBoxLayout(added);
            a->setContentsMargins(0, 0, 0, 0);
            a->setSpacing(4);
            a->addWidget(welcome::symbolLabel(QStringLiteral("checkmark.circle.fill"), Theme::green(), 12, 14));
            auto* text = new QLabel(welcome::addedText());
            text->setFont(Theme::font(Theme::TextStyle::Caption, QFont::DemiBold));
            QPalette palette = text->palette();
            palette.setColor(QPalette::WindowText, Theme::green());
            text->setPalette(palette);
            a->addWidget(text);
            h->addWidget(added);
        } else {
            QPushButton* add = button(QStringLiteral("Add"), QStringLiteral("add"));
            // The button is shown but disabled when the detect path doesn't exist, so a click can
            // reach the model only for an app found when the rows were built.
            add->setEnabled(row.present);
            // Copied for the lambda, because row refers into the local list, which is gone by the
            // time of a click.
            const QString id = row.target.id;
            connect(add, &QPushButton::clicked, this, [this, id] { m_model.add(id); });
            h->addWidget(add);
        }
        m_rows->addWidget(line);
    }
}

WelcomeConnectionPage::WelcomeConnectionPage(WelcomeModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("welcomePage2"));
    QVBoxLayout* layout = pageColumn(this);
    addHeader(layout, 2);
    QVBoxLayout* column = addCard(layout);
    // Read once: without an editor launcher at this point, the page is built with the import row
    // alone.
    const bool adding = m_model.addButtonsShown();
    // Appends one row to the card and returns its description label and its button. Rows appear in
    // the order of the calls, and the caller connects the button.
    const auto choice = [&](const welcome::Feature& feature, const QString& buttonText, const QString& name) {
        auto* line = new QWidget;
        line->setObjectName(name + QStringLiteral("Row"));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        QLabel* symbol = welcome::symbolLabel(feature.symbol, Theme::indigo(), 22, 30);
        symbol->setAlignment(Qt::AlignCenter);
        h->addWidget(symbol);
        QWidget* block = welcome::titleBlock(feature.title, feature.text, Theme::TextStyle::Caption);
        h->addWidget(block, 1);
        QPushButton* action = button(buttonText, name);
        h->addWidget(action);
        column->addWidget(line);
        // The label is found by the name titleBlock gives it, so the two have to change together.
        // Only the import row uses the label later, since its text depends on the number of hosts;
        // the other rows use just the button.
        return std::pair{block->findChild<QLabel*>(QStringLiteral("blockText")), action};
    };
    auto [subtitle, import] = choice(welcome::importChoice(), QStringLiteral("Import"), QStringLiteral("import"));
    m_hostsSubtitle = subtitle;
    m_import = import;
    connect(m_import, &QPushButton::clicked, this, [this] { m_model.importHosts(); });
    if (adding) {
        addDivider(column, 8);
        auto database = choice(welcome::databaseChoice(), QStringLiteral("Add"), QStringLiteral("addDatabase"));
        connect(database.second, &QPushButton::clicked, this, [this] { m_model.addDatabase(); });
        addDivider(column, 8);
        auto server = choice(welcome::serverChoice(), QStringLiteral("Add"), QStringLiteral("addServer"));
        connect(server.second, &QPushButton::clicked, this, [this] { m_model.addServer(); });
    }
    m_importNote = welcome::noteLine(QStringLiteral("checkmark.circle"), Theme::green(), QString());
    // Replaces the object name set by noteLine. The label inside keeps its own name, so noteText
    // still finds it.
    m_importNote->setObjectName(QStringLiteral("importNote"));
    layout->addWidget(m_importNote);
    m_connections = welcome::noteLine(QStringLiteral("point.3.filled.connected.trianglepath.dotted"), Theme::current().secondary, QString());
    m_connections->setObjectName(QStringLiteral("connectionsLine"));
    layout->addWidget(m_connections);
    layout->addStretch(1);
    connect(&m_model, &WelcomeModel::hostsChanged, this, &WelcomeConnectionPage::showHosts);
    // Both this signal and connectionsChanged lead to showNotes, which sets both lines each time,
    // so their order doesn't matter.
    connect(&m_model, &WelcomeModel::importNoteChanged, this, &WelcomeConnectionPage::showNotes);
    connect(&m_model, &WelcomeModel::connectionsChanged, this, &WelcomeConnectionPage::showNotes);
    showHosts();
    showNotes();
}

// Text and button follow the same count: with 0 hosts Import is disabled, from 1 on it is enabled.
void WelcomeConnectionPage::showHosts()
{
    m_hostsSubtitle->setText(welcome::hostsSubtitle(m_model.hostCount()));
    m_import->setEnabled(m_model.importEnabled());
}

void WelcomeConnectionPage::showNotes()
{
    const std::optional<QString>& note = m_model.importNote();
    // The text is emptied as well as hidden when there is no note, so an old result doesn't linger
    // in the label.
    noteText(m_importNote)->setText(note.value_or(QString()));
    m_importNote->setVisible(note.has_value());
    const int count = m_model.connectionCount();
    // At 0 connections the line is empty and hidden, so connectionsLine is asked only for counts
    // from 1 up.
    noteText(m_connections)->setText(count > 0 ? welcome::connectionsLine(count) : QString());
    m_connections->setVisible(count > 0);
}

WelcomeApprovalPage::WelcomeApprovalPage(WelcomeModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("welcomePage3"));
    QVBoxLayout* layout = pageColumn(this);
    addHeader(layout, 3);
    QVBoxLayout* column = addCard(layout);

    auto* status = new QWidget;
    status->setObjectName(QStringLiteral("notificationRow"));
    auto* h = new QHBoxLayout(status);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    // Only a starting look: showNotifications sets the symbol and color from the model before the
    // constructor ends.
    m_bell = welcome::symbolLabel(QStringLiteral("bell.slash.fill"), Theme::amber(), 24, 28);
    m_bell->setObjectName(QStringLiteral("bell"));
    m_bell->setAlignment(Qt::AlignCenter);
    h->addWidget(m_bell);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = makeLabel(QString(), Theme::TextStyle::Headline);
    m_title->setObjectName(QStringLiteral("notificationTitle"));
    texts->addWidget(m_title);
    texts->addWidget(welcome::wrappedText(welcome::notificationText(), Theme::TextStyle::Callout, Tone::Secondary));
    h->addLayout(texts, 1);
    m_allow = button(QStringLiteral("Allow"), QStringLiteral("allow"));
    welcome::makeProminent(m_allow);
    connect(m_allow, &QPushButton::clicked, this, [this] {
        // The inner lambda is a coroutine and captures nothing on purpose: its parameter is kept
        // in the coroutine frame, while a capture would live in the lambda object, a temporary
        // gone at the end of this statement. The QPointer turns null if the model is deleted.
        [](QPointer<WelcomeModel> model) -> Detached { co_await model->allow(); }(&m_model);
    });
    h->addWidget(m_allow);
    column->addWidget(status);
    addDivider(column, 8);

    m_sendToPhone = new QCheckBox(welcome::sendToPhoneText());
    m_sendToPhone->setObjectName(QStringLiteral("sendToPhone"));
    m_sendToPhone->setAccessibleName(welcome::sendToPhoneText());
    // Uses clicked rather than toggled, because showPrefs sets this box with setChecked and that
    // must not be stored as the user's choice.
    connect(m_sendToPhone, &QCheckBox::clicked, this, [this](bool on) { m_model.setSendToPhone(on); });
    column->addWidget(m_sendToPhone);
    column->addSpacing(8);
    auto* soundRow = new QHBoxLayout;
    QLabel* soundLabel = makeLabel(welcome::soundLabel(), Theme::TextStyle::Body);
    soundRow->addWidget(soundLabel);
    soundRow->addStretch(1);
    m_sound = new QComboBox;
    m_sound->setObjectName(QStringLiteral("sound"));
    m_sound->setAccessibleName(welcome::soundLabel());
    // The items go in before the connection below. The first item added to an empty combo box
    // becomes the current one, and the signal for that would store and play a sound nobody chose.
    m_sound->addItems(welcome::soundOptions());
    soundLabel->setBuddy(m_sound);
    // Only the user's changes reach here: the stored value is set with signals blocked.
    connect(m_sound, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means nothing is selected, so there is no name to pass on.
        if (index >= 0)
            m_model.chooseSound(m_sound->itemText(index));
    });
    soundRow->addWidget(m_sound);
    column->addLayout(soundRow);

    layout->addWidget(welcome::noteLine(QStringLiteral("iphone"), Theme::current().secondary, welcome::phoneNote()));
    layout->addStretch(1);
    connect(&m_model, &WelcomeModel::notificationsChanged, this, &WelcomeApprovalPage::showNotifications);
    connect(&m_model, &WelcomeModel::prefsChanged, this, &WelcomeApprovalPage::showPrefs);
    showNotifications();
    showPrefs();
}

// Any status other than Authorized counts as off, including NotDetermined, with which the model
// starts; Allow is then on offer.
void WelcomeApprovalPage::showNotifications()
{
    const bool on = m_model.notificationsOn();
    welcome::setSymbol(m_bell, welcome::notificationSymbol(on), on ? Theme::green() : Theme::amber(), 24);
    m_title->setText(welcome::notificationTitle(on));
    m_allow->setVisible(!on);
}

void WelcomeApprovalPage::showPrefs()
{
    m_sendToPhone->setChecked(m_model.sendToPhone());
    // Covers the combo box until the end of the method. Without it, setCurrentIndex could reach
    // chooseSound, which stores the sound and plays it.
    const QSignalBlocker blocker(m_sound);
    // For a stored name outside the list the index is -1: the box shows no selection, and the
    // stored name is left as it is.
    m_sound->setCurrentIndex(m_model.soundIndex());
}

} // namespace tmk
