#pragma once

#include "ui/shell/TextPanel.h"

class QLabel;

namespace tmk {

// Program text in the monospaced caption font, selectable, padded 10 px, scrolling both ways
// within `maxHeight`. An empty text keeps one line's height.
class CodeBlock : public TextPanel {
    Q_OBJECT
public:
    CodeBlock(const QString& text, int maxHeight, QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);

private:
    QLabel* m_label;
};

} // namespace tmk
