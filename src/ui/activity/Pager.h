#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace tmk {

// The count of a list and, from two pages on, previous and next around "Page n of m". Shows the
// page it is given and reports moves through `pageChanged`; the host owns the page. Main thread.
class Pager : public QWidget {
    Q_OBJECT
public:
    explicit Pager(int perPage, QWidget* parent = nullptr);

    int page() const { return m_page; }
    int total() const { return m_total; }
    int perPage() const { return m_perPage; }
    void setPage(int page);
    void setTotal(int total);

    // total ÷ perPage rounded up; 0 for no items.
    static int pageCount(int total, int perPage);
    // "0 calls", "1 call", "2 calls".
    static QString countText(int total);
    static QString pageText(int page, int pages);

Q_SIGNALS:
    void pageChanged(int page);

private:
    void refresh();

    int m_perPage;
    int m_page = 0;
    int m_total = 0;
    QLabel* m_count;
    QToolButton* m_previous;
    QLabel* m_pageLabel;
    QToolButton* m_next;
};

} // namespace tmk
