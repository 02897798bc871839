#pragma once

#include <QColor>
#include <QString>

#include "ui/shell/Card.h"

class QLabel;

namespace tmk {

class IconTile;

// One statistic in a card: a 34 px tile, the value large, its label below in the secondary
// tone. A changed value cross-fades in.
class StatTile : public Card {
    Q_OBJECT
public:
    StatTile(QString value, QString label, QString symbol, QColor color, QWidget* parent = nullptr);

    QString value() const;
    void setValue(const QString& value);

private:
    IconTile* m_tile;
    QLabel* m_value;
    QLabel* m_label;
};

} // namespace tmk
