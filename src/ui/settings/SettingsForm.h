#pragma once

#include <QScrollArea>
#include <QString>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tmk {

// The grouped form of a settings page: a scrolling column of sections, each a heading, a card
// holding its rows, and an optional footer in the caption style. Main thread.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);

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

private:
    QWidget* m_column;
    QVBoxLayout* m_layout;
};

} // namespace tmk
