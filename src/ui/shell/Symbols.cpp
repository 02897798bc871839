#include "ui/shell/Symbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>
#include <map>

namespace tmk::symbols {

namespace {

// Each draws on a 24 × 24 canvas in the painter's pen and brush colour.
using Draw = std::function<void(QPainter&)>;

struct Entry {
    const char* theme;
    Draw draw;
};

QPainterPath shieldPath()
{
    QPainterPath path;
    path.moveTo(12, 2);
    path.lineTo(20, 5);
    path.lineTo(20, 11);
    path.cubicTo(20, 16.5, 16.5, 20, 12, 22);
    path.cubicTo(7.5, 20, 4, 16.5, 4, 11);
    path.lineTo(4, 5);
    path.closeSubpath();
    return path;
}

QPainterPath boltPath(double scale, QPointF offset)
{
    QPainterPath path;
    const QPointF points[] = {{13, 2}, {5, 13}, {11, 13}, {10, 22}, {19, 10}, {13, 10}, {14, 2}};
    path.moveTo(points[0] * scale + offset);
    for (const QPointF& p : points)
        path.lineTo(p * scale + offset);
    path.closeSubpath();
    return path;
}

void cutOut(QPainter& p, const QPainterPath& path)
{
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillPath(path, Qt::black);
    p.restore();
}

void plug(QPainter& p, bool filled)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(6, 8, 12, 9), 2.5, 2.5);
    p.setBrush(filled ? p.pen().color() : Qt::transparent);
    p.drawPath(body);
    p.drawLine(QPointF(9.5, 3), QPointF(9.5, 8));
    p.drawLine(QPointF(14.5, 3), QPointF(14.5, 8));
    p.drawLine(QPointF(12, 17), QPointF(12, 22));
}

const std::map<QString, Entry>& table()
{
    static const std::map<QString, Entry> entries = {
        {QStringLiteral("exclamationmark.shield.fill"), {"security-low", [](QPainter& p) {
             p.fillPath(shieldPath(), p.pen().color());
             QPainterPath mark;
             mark.addRoundedRect(QRectF(10.8, 6.5, 2.4, 8), 1.2, 1.2);
             mark.addEllipse(QRectF(10.7, 15.8, 2.6, 2.6));
             cutOut(p, mark);
         }}},
        {QStringLiteral("bolt.shield.fill"), {"security-medium", [](QPainter& p) {
             p.fillPath(shieldPath(), p.pen().color());
             cutOut(p, boltPath(0.55, QPointF(5.4, 5.6)));
         }}},
        {QStringLiteral("bolt.shield"), {"security-medium", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawPath(shieldPath());
             p.fillPath(boltPath(0.55, QPointF(5.4, 5.6)), p.pen().color());
         }}},
        {QStringLiteral("powerplug"), {"system-suspend", [](QPainter& p) { plug(p, false); }}},
        {QStringLiteral("powerplug.portrait.fill"), {"preferences-system-power-management", [](QPainter& p) { plug(p, true); }}},
        {QStringLiteral("pause.fill"), {"media-playback-pause", [](QPainter& p) {
             p.fillRect(QRectF(6, 4, 4, 16), p.pen().color());
             p.fillRect(QRectF(14, 4, 4, 16), p.pen().color());
         }}},
        {QStringLiteral("gearshape"), {"configure", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.save();
             p.translate(12, 12);
             for (int i = 0; i < 8; ++i) {
                 p.drawLine(QPointF(0, -7), QPointF(0, -10));
                 p.rotate(45);
             }
             p.restore();
             p.drawEllipse(QPointF(12, 12), 7, 7);
             p.drawEllipse(QPointF(12, 12), 2.8, 2.8);
         }}},
        {QStringLiteral("power"), {"system-shutdown", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawArc(QRectF(4, 4.5, 16, 16), 125 * 16, 290 * 16);
             p.drawLine(QPointF(12, 2.5), QPointF(12, 11));
         }}},
        {QStringLiteral("eye"), {"view-visible", [](QPainter& p) {
             QPainterPath eye;
             eye.moveTo(2, 12);
             eye.quadTo(12, 2, 22, 12);
             eye.quadTo(12, 22, 2, 12);
             p.setBrush(Qt::NoBrush);
             p.drawPath(eye);
             p.setBrush(p.pen().color());
             p.drawEllipse(QPointF(12, 12), 3, 3);
         }}},
        {QStringLiteral("pencil"), {"document-edit", [](QPainter& p) {
             QPainterPath pen;
             pen.moveTo(4, 20);
             pen.lineTo(5, 15.5);
             pen.lineTo(16, 4.5);
             pen.lineTo(19.5, 8);
             pen.lineTo(8.5, 19);
             pen.closeSubpath();
             p.fillPath(pen, p.pen().color());
         }}},
        {QStringLiteral("plus"), {"list-add", [](QPainter& p) {
             p.drawLine(QPointF(12, 4), QPointF(12, 20));
             p.drawLine(QPointF(4, 12), QPointF(20, 12));
         }}},
        {QStringLiteral("trash"), {"edit-delete", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawLine(QPointF(4, 6), QPointF(20, 6));
             p.drawLine(QPointF(9.5, 3), QPointF(14.5, 3));
             QPainterPath can;
             can.moveTo(6, 6);
             can.lineTo(7.2, 21);
             can.lineTo(16.8, 21);
             can.lineTo(18, 6);
             p.drawPath(can);
         }}},
        {QStringLiteral("play.circle"), {"media-playback-start", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
             QPainterPath play;
             play.moveTo(10, 8);
             play.lineTo(16, 12);
             play.lineTo(10, 16);
             play.closeSubpath();
             p.fillPath(play, p.pen().color());
         }}},
        {QStringLiteral("iphone"), {"smartphone", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(7, 2.5, 10, 19), 2.5, 2.5);
             p.drawLine(QPointF(10.5, 5), QPointF(13.5, 5));
         }}},
        {QStringLiteral("iphone.badge.exclamationmark"), {"smartphone", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(4, 2.5, 10, 19), 2.5, 2.5);
             p.fillRect(QRectF(18, 5, 2.4, 9), p.pen().color());
             p.fillRect(QRectF(18, 16.5, 2.4, 2.4), p.pen().color());
         }}},
        {QStringLiteral("checkmark"), {"dialog-ok", [](QPainter& p) {
             p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
         }}},
        {QStringLiteral("checkmark.shield"), {"security-high", [](QPainter& p) {
             p.drawPath(shieldPath());
             p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5)}));
         }}},
        {QStringLiteral("info.circle"), {"dialog-information", [](QPainter& p) {
             p.drawEllipse(QRectF(3, 3, 18, 18));
             p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
             p.drawPoint(QPointF(12, 7.5));
         }}},
        {QStringLiteral("hand.raised.fill"), {"transform-browse", [](QPainter& p) {
             QPainterPath palm;
             palm.addRoundedRect(QRectF(6, 10, 12, 11), 4, 4);
             for (int i = 0; i < 4; ++i)
                 palm.addRoundedRect(QRectF(6 + i * 3.2, 3 + (i == 0 || i == 3 ? 2 : 0), 2.6, 10), 1.3, 1.3);
             p.fillPath(palm.simplified(), p.pen().color());
         }}},
        {QStringLiteral("touchid"), {"dialog-password", [](QPainter& p) {
             for (int r = 3; r <= 9; r += 3)
                 p.drawArc(QRectF(12 - r, 12 - r, 2 * r, 2 * r), 200 * 16, 300 * 16);
             p.drawLine(QPointF(12, 11), QPointF(12, 15));
         }}},
        {QStringLiteral("exclamationmark.triangle.fill"), {"dialog-warning", [](QPainter& p) {
             QPainterPath triangle;
             triangle.moveTo(12, 2.5);
             triangle.lineTo(22, 20.5);
             triangle.lineTo(2, 20.5);
             triangle.closeSubpath();
             p.fillPath(triangle, p.pen().color());
             QPainterPath mark;
             mark.addRoundedRect(QRectF(10.9, 8, 2.2, 7), 1.1, 1.1);
             mark.addEllipse(QRectF(10.8, 16, 2.4, 2.4));
             cutOut(p, mark);
         }}},
    };
    return entries;
}

} // namespace

QStringList known()
{
    QStringList names;
    for (const auto& [name, entry] : table())
        names.append(name);
    return names;
}

QString themeName(const QString& symbol)
{
    const auto found = table().find(symbol);
    return found == table().end() ? QString() : QString::fromLatin1(found->second.theme);
}

QPixmap drawn(const QString& symbol, const QColor& color, int size)
{
    const auto found = table().find(symbol);
    if (found == table().end() || size <= 0)
        return {};
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    found->second.draw(painter);
    return pixmap;
}

QIcon icon(const QString& symbol, const QColor& color)
{
    const QString name = themeName(symbol);
    if (name.isEmpty())
        return {};
    const QIcon themed = QIcon::fromTheme(name);
    QIcon result;
    for (const int size : {16, 22, 32, 48, 64}) {
        QPixmap pixmap;
        if (!themed.isNull()) {
            // Recoloured: one colour on the shape of the theme's icon.
            pixmap = themed.pixmap(size, size);
            QPainter painter(&pixmap);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), color);
        } else {
            pixmap = drawn(symbol, color, size);
        }
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace tmk::symbols
