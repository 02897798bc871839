/*
 * Shows one AI app with either an "Add" button or an "Added" mark, and an error line when adding
 * failed. Showing the row and pressing the button change the state in m_added and m_error, and
 * refresh() alone turns that state into visible widgets. Any new code that changes either field
 * must call refresh() afterwards.
 */
#include "ui/shell/QuickInstallRow.h"

#include "platform/AppInfo.h"
#include "ui/shell/IconTile.h"
#include "ui/shell/LineLimitedLabel.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tmk {

// The setup is held by reference and must outlive the row. The target is moved into m_target, so
// the body reads the member and not the emptied parameter.
QuickInstallRow::QuickInstallRow(AIClientTarget target, AIAppSetup& setup, QWidget* parent)
    : QWidget(parent), m_target(std::move(target)), m_setup(setup)
{
    setObjectName(QStringLiteral("quickInstall-") + m_target.id);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new IconTile(m_target.symbol, Theme::accent(), 28, this), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel* name = makeLabel(m_target.name, Theme::TextStyle::Callout);
    name->setFont(Theme::font(Theme::TextStyle::Callout, QFont::Medium));
    name->setObjectName(QStringLiteral("targetName"));
    texts->addWidget(name);
    // Long failure texts are limited to two lines, to keep the row small.
    m_errorLabel = new LineLimitedLabel(QString(), 2, this);
    m_errorLabel->setObjectName(QStringLiteral("installError"));
    m_errorLabel->setFont(Theme::font(Theme::TextStyle::Caption2));
    m_errorLabel->setColor(Theme::red());
    m_errorLabel->hide();
    texts->addWidget(m_errorLabel);
    row->addLayout(texts, 1);

    m_addedLabel = new QWidget(this);
    m_addedLabel->setObjectName(QStringLiteral("added"));
    m_addedLabel->setAccessibleName(QStringLiteral("Added"));
    auto* addedRow = new QHBoxLayout(m_addedLabel);
    addedRow->setContentsMargins(0, 0, 0, 0);
    addedRow->setSpacing(4);
    const QFont addedFont = Theme::font(Theme::TextStyle::Caption, QFont::DemiBold);
    auto* check = new QLabel(m_addedLabel);
    // The check mark is as tall as a line of the text beside it, so both scale together with the
    // font.
    const int side = QFontMetrics(addedFont).height();
    check->setPixmap(symbols::icon(QStringLiteral("checkmark.circle.fill"), Theme::green()).pixmap(side, side));
    addedRow->addWidget(check);
    auto* addedText = new QLabel(QStringLiteral("Added"), m_addedLabel);
    addedText->setFont(addedFont);
    QPalette green = addedText->palette();
    green.setColor(QPalette::WindowText, Theme::green());
    addedText->setPalette(green);
    addedRow->addWidget(addedText);
    row->addWidget(m_addedLabel, 0, Qt::AlignVCenter);

    m_add = new QPushButton(QStringLiteral("Add"), this);
    m_add->setObjectName(QStringLiteral("add"));
    m_add->setAccessibleName(QStringLiteral("Add ") + m_target.name);
    m_add->setFont(Theme::font(Theme::TextStyle::Caption));
    m_add->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_add, &QPushButton::clicked, this, &QuickInstallRow::install);
    row->addWidget(m_add, 0, Qt::AlignVCenter);
    // m_added is still false here, so the row starts with "Add"; the setup is first asked when the
    // row is shown.
    refresh();
}

void QuickInstallRow::showEvent(QShowEvent* event)
{
    // Overwrites the earlier answer in both directions: an entry removed meanwhile brings "Add"
    // back. m_error is left alone, so an old failure stays visible after hiding and showing.
    m_added = m_setup.isInstalled(m_target);
    refresh();
    QWidget::showEvent(event);
}

void QuickInstallRow::install()
{
    // The running program's own path: known on this system, so there is no fallback to guess.
    const std::optional<QString> failure = m_setup.install(m_target, commandPath());
    // The setup returns no value on success and a message on failure. An empty message still
    // counts as a failure and gets a general text, since otherwise the error line would be visible
    // but blank. A failure leaves m_added as it was, so "Add" stays for another try.
    if (failure) {
        m_error = failure->isEmpty() ? QStringLiteral("Could not add Tandemark.") : *failure;
    } else {
        m_added = true;
        m_error.reset();
    }
    refresh();
}

void QuickInstallRow::refresh()
{
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    m_addedLabel->setVisible(m_added);
    // The opposite of the line above, so exactly one of the mark and the button is shown.
    m_add->setVisible(!m_added);
}

} // namespace tmk
