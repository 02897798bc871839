#pragma once

#include "ui/shell/Card.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>

namespace tmk {

// A card of ranked rows, each a name, a count and a bar scaled by the first row; clicking a row
// hands its id to `onTap`, when there is one. Main thread.
class BreakdownCard : public Card {
    Q_OBJECT
public:
    struct Row {
        QString id;
        QString name;
        int count = 0;
        QString symbol;
        QColor color;
        bool operator==(const Row&) const = default;
    };

    BreakdownCard(const QString& title, QList<Row> rows, std::function<void(const QString&)> onTap, QWidget* parent = nullptr);

    // The bar of a count: count × width / the first row's count (at least 1), at least 4.
    static double barLength(int count, const QList<Row>& rows, double width);
};

} // namespace tmk
