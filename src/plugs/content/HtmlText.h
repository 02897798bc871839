#pragma once

#include <QString>

namespace tmk {

// Named and numeric character references of HTML and XML replaced by their characters.
// "&amp;" is decoded last, so "&amp;lt;" reads "&lt;" and is not decoded twice. Any thread.
QString decodeEntities(const QString& text);

struct PageText {
    QString title;
    QString text;
};

// An HTML page as a title and readable text: scripts, styles and page furniture dropped, the
// main content kept, links, headings, list items and cells written plainly. Whole-text rewrites
// in a fixed order; never fails. Any thread.
PageText extractText(const QString& html);

} // namespace tmk
