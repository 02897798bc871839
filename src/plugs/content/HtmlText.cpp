#include "plugs/content/HtmlText.h"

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

} // namespace tmk
