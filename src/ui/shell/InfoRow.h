#pragma once

#include <QWidget>

class QLabel;

namespace tmk {

// A label 110 px wide in the secondary tone and its value, selectable, in the callout style:
// stacked rows line their values up.
class InfoRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int labelWidth = 110;

    InfoRow(const QString& label, const QString& value, QWidget* parent = nullptr);
    QLabel* labelWidget() const { return m_label; }
    QLabel* valueWidget() const { return m_value; }

private:
    QLabel* m_label;
    QLabel* m_value;
};

} // namespace tmk
