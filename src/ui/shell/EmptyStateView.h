#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace tmk {

// A centred empty state: a 54 px indigo tile, the title, the message wrapped within 380 px and,
// when both a title and an action are given, a button (objectName "emptyStateAction").
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(QString symbol, QString title, QString message, std::optional<QString> actionTitle = std::nullopt,
                   std::function<void()> action = {}, QWidget* parent = nullptr);

    QPushButton* button() const { return m_button; }

private:
    QPushButton* m_button = nullptr;
};

} // namespace tmk
