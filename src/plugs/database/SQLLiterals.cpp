/*
 * Writes names and cell values as SQL text for the engine at hand. cellLiteral handles binary
 * cells given as 0x and hex digits, and passes everything else to quoteLiteral.
 */
#include "plugs/database/SQLLiterals.h"

namespace tmk {

namespace {

// True for an empty text, so 0x alone still counts as binary. Only ASCII digits pass, so the
// digits need no escaping inside quotes.
bool allHexDigits(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

} // namespace

QString quoteIdentifier(const QString& name, bool mysql)
{
    if (name.startsWith(QLatin1Char('`')) || name.startsWith(QLatin1Char('"')) || name.contains(QLatin1Char('.')))
        return name;
    const QChar quote = mysql ? QLatin1Char('`') : QLatin1Char('"');
    // A quote inside the name is doubled: a"b becomes "a""b".
    QString inner = name;
    inner.replace(quote, QString(2, quote));
    return quote + inner + quote;
}

// No value gives the bare word NULL, unlike the quoted text 'NULL'. For mysql, a\b becomes
// _utf8mb4 X'615c62'; the introducer makes it text, since a hex literal alone is a binary string
// there.
QString quoteLiteral(const std::optional<QString>& text, bool mysql)
{
    if (!text)
        return QStringLiteral("NULL");
    // A backslash reads as an escape or as itself depending on NO_BACKSLASH_ESCAPES: hex reads
    // the same either way.
    if (mysql && text->contains(QLatin1Char('\\')))
        return QStringLiteral("_utf8mb4 X'") + QString::fromLatin1(text->toUtf8().toHex()) + QStringLiteral("'");
    QString inner = *text;
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString cellLiteral(const std::optional<QString>& text, bool hex, ConnectionKind kind)
{
    if (text && hex && text->startsWith(QStringLiteral("0x"))) {
        const QString digits = text->mid(2);
        if (allHexDigits(digits)) {
            if (kind == ConnectionKind::Postgres)
                return QStringLiteral("decode('") + digits + QStringLiteral("', 'hex')");
            return digits.isEmpty() ? QStringLiteral("''") : QStringLiteral("X'") + digits + QStringLiteral("'");
        }
    }
    return quoteLiteral(text, kind == ConnectionKind::Mysql);
}

} // namespace tmk
