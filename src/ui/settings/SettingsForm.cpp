/*
 * Builds the parts of a settings page: a scrolling column that takes sections from top to bottom,
 * and static helpers for rows, captions, icon buttons and dialog footers. fill() puts a form on a
 * page, addSection() is then called once per section in display order, and finish() comes last.
 * The helpers touch no form state, so dialogs can use them without a form.
 */
#include "ui/settings/SettingsForm.h"

#include "ui/shell/Card.h"
#include "ui/shell/SectionLabel.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tmk {

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent)
{
    // Makes the column follow the viewport's width. With the horizontal bar off, a column keeping
    // a larger width of its own could not be scrolled sideways.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = new QWidget(this);
    m_column->setObjectName(QStringLiteral("settingsFormColumn"));
    m_column->setAutoFillBackground(true);
    m_column->setBackgroundRole(QPalette::Window);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(24, 20, 24, 20);
    m_layout->setSpacing(6);
    setWidget(m_column);
}

SettingsForm* SettingsForm::fill(QWidget* page)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(page);
    outer->addWidget(form);
    return form;
}

void SettingsForm::clearRows(QVBoxLayout* layout)
{
    // takeAt(0) moves the remaining items up, so the loop stays at index 0 until it returns null.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater() waits for the event loop; hiding now keeps the old row from showing
            // among its replacements until then.
            widget->hide();
            widget->deleteLater();
        }
        // A layout item does not own its widget, so deleting the item at once leaves the widget
        // alive for its deferred deletion.
        delete item;
    }
}

QPushButton* SettingsForm::sheetFooter(QDialog* sheet, QVBoxLayout* column, const QString& prefix)
{
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    cancel->setObjectName(prefix + QStringLiteral("Cancel"));
    // Buttons in a dialog are auto-default unless told otherwise, so a focused Cancel would take
    // Return from Save.
    cancel->setAutoDefault(false);
    auto* save = new QPushButton(QStringLiteral("Save"), sheet);
    save->setObjectName(prefix + QStringLiteral("Save"));
    save->setDefault(true);
    footer->addWidget(cancel);
    footer->addWidget(save);
    column->addLayout(footer);
    // Cancel is fully wired here, while Save has no connection yet: the caller connects the
    // returned button to its own saving.
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    return save;
}

QVBoxLayout* SettingsForm::addSection(const QString& header, const QString& footer)
{
    // The column is empty just before the first section, so the gap separates sections and adds
    // nothing above the first.
    if (m_layout->count() > 0)
        m_layout->addSpacing(14);
    if (!header.isEmpty())
        m_layout->addWidget(new SectionLabel(header, m_column));
    auto* card = new Card(12, m_column);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(10);
    card->setContentLayout(rows);
    m_layout->addWidget(card);
    if (!footer.isEmpty())
        m_layout->addWidget(caption(footer, m_column));
    return rows;
}

void SettingsForm::finish()
{
    // The stretch takes the spare height. A section added after it would be pushed to the bottom
    // of the page.
    m_layout->addStretch(1);
}

QHBoxLayout* SettingsForm::labelledRow(const QString& text, QWidget* control, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    QLabel* label = makeLabel(text, Theme::TextStyle::Body, Tone::Primary, parent);
    // The buddy link lets assistive technology name the control by its label.
    label->setBuddy(control);
    row->addWidget(label);
    row->addStretch(1);
    row->addWidget(control);
    return row;
}

QLabel* SettingsForm::caption(const QString& text, QWidget* parent)
{
    QLabel* label = makeLabel(text, Theme::TextStyle::Caption, Tone::Secondary, parent);
    label->setWordWrap(true);
    return label;
}

QAbstractButton* SettingsForm::iconButton(const QString& symbol, const QString& accessibleName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // A tool button takes focus by Tab alone by default; this adds focus by click.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setIcon(symbols::icon(symbol, Theme::current().secondary));
    button->setIconSize(QSize(16, 16));
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    return button;
}

} // namespace tmk
