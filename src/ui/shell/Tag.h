#pragma once

#include "ui/shell/Capsule.h"

namespace tmk {

// A small coloured text tag.
class Tag : public Capsule {
    Q_OBJECT
public:
    Tag(QString text, QColor color, QWidget* parent = nullptr);
};

} // namespace tmk
