#include "plugs/content/HtmlText.h"

#include "platform/Graphemes.h"

#include <QRegularExpression>

namespace tmk {

QString decodeEntities(const QString& text)
{
    static const std::pair<const char*, const char16_t*> named[] = {
        {"&nbsp;", u" "},      {"&lt;", u"<"},        {"&gt;", u">"},       {"&quot;", u"\""},
        {"&#39;", u"'"},       {"&apos;", u"'"},      {"&mdash;", u"\u2014"}, {"&ndash;", u"\u2013"},
        {"&hellip;", u"\u2026"}, {"&rsquo;", u"\u2019"}, {"&lsquo;", u"\u2018"}, {"&rdquo;", u"\u201D"},
        {"&ldquo;", u"\u201C"}, {"&copy;", u"\u00A9"},
    };
    QString out = text;
    for (const auto& [reference, replacement] : named)
        out.replace(QLatin1String(reference), QString::fromUtf16(replacement));

    static const QRegularExpression numeric(QStringLiteral("&#(x?[0-9a-fA-F]+);"));
    QString decoded;
    qsizetype last = 0;
    for (auto it = numeric.globalMatch(out); it.hasNext();) {
        const auto match = it.next();
        decoded += QStringView(out).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        QString group = match.captured(1);
        bool ok = false;
        const uint value = group.startsWith(QLatin1Char('x')) ? group.mid(1).toUInt(&ok, 16) : group.toUInt(&ok, 10);
        if (ok && value < 0x110000 && (value < 0xD800 || value > 0xDFFF)) {
            const char32_t c = value;
            decoded += QString::fromUcs4(&c, 1);
        }
    }
    decoded += QStringView(out).mid(last);
    decoded.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return decoded;
}

namespace {

using Re = QRegularExpression;

// "(*ANY)" makes "." stop at every kind of line break, not only at "\n".
Re lineRegex(const QString& pattern, bool caseInsensitive = true)
{
    return Re(QStringLiteral("(*ANY)") + pattern,
              caseInsensitive ? Re::CaseInsensitiveOption : Re::NoPatternOption);
}

} // namespace

PageText extractText(const QString& html)
{
    PageText page;
    static const Re title(QStringLiteral("<title[^>]*>(.*?)</title>"),
                          Re::CaseInsensitiveOption | Re::DotMatchesEverythingOption);
    const QRegularExpressionMatch titleMatch = title.match(html);
    if (titleMatch.hasMatch())
        page.title = decodeEntities(titleMatch.captured(1)).trimmed();

    QString text = html;
    static const QList<Re> dropped = [] {
        QList<Re> list;
        for (const char* element : {"script", "style", "noscript", "svg", "nav", "footer", "header", "form", "iframe",
                                    "template"}) {
            const QString t = QString::fromLatin1(element);
            list.append(lineRegex(QStringLiteral("<%1\\b[^>]*>.*?</%1>").arg(t)));
        }
        return list;
    }();
    for (const Re& element : dropped)
        text.replace(element, QStringLiteral(" "));
    static const Re comment = lineRegex(QStringLiteral("<!--.*?-->"), false);
    text.replace(comment, QStringLiteral(" "));

    static const Re main(QStringLiteral("<(?:main|article)\\b[^>]*>(.*)</(?:main|article)>"),
                         Re::CaseInsensitiveOption | Re::DotMatchesEverythingOption);
    const QRegularExpressionMatch mainMatch = main.match(text);
    if (mainMatch.hasMatch()) {
        const QString content = mainMatch.captured(1);
        if (graphemes::count(content) >= 501)
            text = content;
    }

    static const Re link = lineRegex(QStringLiteral("<a\\b[^>]*href=\"([^\"#][^\"]*)\"[^>]*>(.*?)</a>"));
    text.replace(link, QStringLiteral("\\2 (\\1)"));
    static const Re heading = lineRegex(QStringLiteral("<h([1-6])\\b[^>]*>"));
    text.replace(heading, QStringLiteral("\n\n## "));
    static const Re item = lineRegex(QStringLiteral("<li\\b[^>]*>"));
    text.replace(item, QStringLiteral("\n\u2022 "));
    static const Re lineBreak = lineRegex(QStringLiteral("<(br|/p|/div|/tr|/h[1-6]|/li|/section|/table)\\b[^>]*>"));
    text.replace(lineBreak, QStringLiteral("\n"));
    static const Re cell = lineRegex(QStringLiteral("<(td|th)\\b[^>]*>"), false);
    text.replace(cell, QStringLiteral(" | "));
    static const Re tag(QStringLiteral("<[^>]+>"));
    text.replace(tag, QStringLiteral(" "));

    text = decodeEntities(text);
    static const Re blanks(QStringLiteral("[ \t\u00A0]+"));
    text.replace(blanks, QStringLiteral(" "));
    static const Re aroundBreak(QStringLiteral(" *\n *"));
    text.replace(aroundBreak, QStringLiteral("\n"));
    static const Re manyBreaks(QStringLiteral("\n{3,}"));
    text.replace(manyBreaks, QStringLiteral("\n\n"));
    page.text = text.trimmed();
    return page;
}

} // namespace tmk
