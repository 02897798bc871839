#pragma once

#include <QLabel>

namespace tmk {

// A small section heading: the text upper-cased (not by the locale), caption semibold, spaced,
// in the secondary colour.
class SectionLabel : public QLabel {
    Q_OBJECT
public:
    explicit SectionLabel(const QString& text, QWidget* parent = nullptr);
};

} // namespace tmk
