#pragma once

#include "ui/shell/DiffLines.h"

#include <QTextEdit>

namespace tmk {

// The line difference between two texts, one row per entry: marker, space, text, on green for
// '+', red for '-'. The lines are computed once per pair of texts; above 2,000 lines a side off
// the main thread, and a result for texts no longer shown is dropped. Main thread.
class DiffView : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int backgroundLines = 2000;

    DiffView(const QString& before, const QString& after, int maxHeight, QWidget* parent = nullptr);
    ~DiffView() override;

    void setTexts(const QString& before, const QString& after);
    // The entries shown; empty while a large difference is being computed.
    const QList<DiffLine>& lines() const { return m_lines; }
    bool isComputing() const { return m_computing; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void linesReady();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show(QList<DiffLine> lines);

    int m_maxHeight;
    QList<DiffLine> m_lines;
    quint64 m_generation = 0;
    bool m_computing = false;
};

} // namespace tmk
