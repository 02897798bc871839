#pragma once

#include <QScrollArea>
#include <QString>

class QAbstractButton;
class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tmk {

// The grouped form of a settings page: a scrolling column of sections, each a heading, a card
// holding its rows, and an optional footer in the caption style. Main thread.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);
    // A form filling the whole of a page.
    static SettingsForm* fill(QWidget* page);

    // The section's rows go into the returned layout. An empty header gives no heading.
    QVBoxLayout* addSection(const QString& header, const QString& footer = QString());
    // After the last section: the rest of the height stays empty.
    void finish();

    // A row of a label at the leading edge and a control at the trailing edge.
    static QHBoxLayout* labelledRow(const QString& text, QWidget* control, QWidget* parent);
    // A caption-size text in the secondary tone, plain text, wrapping.
    static QLabel* caption(const QString& text, QWidget* parent);
    // An icon-only borderless button with an accessible name.
    static QAbstractButton* iconButton(const QString& symbol, const QString& accessibleName, QWidget* parent);
    // Takes the rows out of a layout; deleted later, since a click on one may be what redraws.
    static void clearRows(QVBoxLayout* layout);
    // A sheet's footer: flexible space, "Cancel" (Escape, rejects) and "Save" (the default
    // button, Return); the names are "<prefix>Cancel" and "<prefix>Save". Returns Save.
    static QPushButton* sheetFooter(QDialog* sheet, QVBoxLayout* column, const QString& prefix);

private:
    QWidget* m_column;
    QVBoxLayout* m_layout;
};

} // namespace tmk
