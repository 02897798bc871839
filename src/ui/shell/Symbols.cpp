/*
 * Supplies single-colour icons by symbol name. A table pairs each symbol with a desktop theme icon
 * name and a function that draws a substitute. icon prefers the theme's picture and recolours it,
 * and falls back to drawn, which prepares a transparent pixmap, a 24-unit canvas and a pen before
 * calling the table's function. The drawing functions depend on that setup: they take their fill
 * colour from the pen, and several expect no brush to be set.
 */
#include "ui/shell/Symbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <functional>
#include <map>

namespace tmk::symbols {

namespace {

// Each draws on a 24 × 24 canvas in the painter's pen and brush colour.
using Draw = std::function<void(QPainter&)>;

// theme has to be non-empty Latin-1 text, because icon takes an empty theme name to mean an
// unknown symbol. draw receives a painter already scaled and given its pen by drawn.
struct Entry {
    const char* theme;
    Draw draw;
};

// The outline spans x 4 to 20 and y 2 to 22 and mirrors about x = 12. Both the outlined and the
// filled shield symbols use it, so a change here alters them all, and marks placed inside have to
// fit these bounds.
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

// Each point is scaled first and shifted afterwards. With scale 0.55 and offset (5.4, 5.6), the
// tip (13, 2) lands at (12.55, 6.7) and the lowest point (10, 22) at (10.9, 17.7), which keeps the
// bolt inside the shield.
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
    // Clear mode erases to transparency whatever the fill colour, so the background shows through
    // the mark. The target needs an alpha channel, and the restore brings back normal painting for
    // whatever follows.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillPath(path, Qt::black);
    p.restore();
}

void plug(QPainter& p, bool filled)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(6, 8, 12, 9), 2.5, 2.5);
    // The pen's colour doubles as the fill, so a symbol needs just one colour. The transparent
    // brush leaves the hollow plug showing only its outline.
    p.setBrush(filled ? p.pen().color() : Qt::transparent);
    p.drawPath(body);
    p.drawLine(QPointF(9.5, 3), QPointF(9.5, 8));
    p.drawLine(QPointF(14.5, 3), QPointF(14.5, 8));
    p.drawLine(QPointF(12, 17), QPointF(12, 22));
}

// Three nodes joined in a triangle; `filled` fills the nodes.
void network(QPainter& p, bool filled)
{
    const QPointF nodes[] = {{12, 4.5}, {4.5, 18}, {19.5, 18}};
    p.save();
    QPen dotted = p.pen();
    dotted.setWidthF(1.4);
    dotted.setStyle(Qt::DotLine);
    p.setPen(dotted);
    p.drawPolygon(nodes, 3);
    p.restore();
    // The brush is set only after the triangle is drawn, since drawPolygon would otherwise fill
    // it. The restore has also brought back the normal pen, so the nodes get solid outlines.
    p.setBrush(filled ? p.pen().color() : Qt::transparent);
    for (const QPointF& node : nodes)
        p.drawEllipse(node, 2.6, 2.6);
}

// A four-pointed star around `centre`.
QPainterPath sparkle(QPointF centre, double radius)
{
    // The waist points lie at 0.28 of the radius on both axes, for example 1.96 for a radius of 7.
    // At 0.5 they would fall on the straight lines between the tips and the star would turn into a
    // diamond.
    const double inner = radius * 0.28;
    QPainterPath path;
    path.moveTo(centre + QPointF(0, -radius));
    path.lineTo(centre + QPointF(inner, -inner));
    path.lineTo(centre + QPointF(radius, 0));
    path.lineTo(centre + QPointF(inner, inner));
    path.lineTo(centre + QPointF(0, radius));
    path.lineTo(centre + QPointF(-inner, inner));
    path.lineTo(centre + QPointF(-radius, 0));
    path.lineTo(centre + QPointF(-inner, -inner));
    path.closeSubpath();
    return path;
}

// A filled bell with its clapper.
void bell(QPainter& p)
{
    QPainterPath body;
    body.moveTo(4, 18);
    body.lineTo(6, 15);
    body.lineTo(6, 10.5);
    body.cubicTo(6, 6.5, 8.5, 4, 12, 4);
    body.cubicTo(15.5, 4, 18, 6.5, 18, 10.5);
    body.lineTo(18, 15);
    body.lineTo(20, 18);
    body.closeSubpath();
    p.fillPath(body, p.pen().color());
    // The brush stays set after the return, and the badge drawn after the bell relies on it for
    // its fill.
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(12, 20.5), 2, 1.5);
}

// The map is built on the first call and lives until the program ends, so references and iterators
// into it stay valid. Every call returns the same map, which lets callers compare a find from one
// call with the end from another.
const std::map<QString, Entry>& table()
{
    static const std::map<QString, Entry> entries = {
        {QStringLiteral("exclamationmark.shield.fill"), {"security-low", [](QPainter& p) {
             p.fillPath(shieldPath(), p.pen().color());
             QPainterPath mark;
             mark.addRoundedRect(QRectF(10.8, 6.5, 2.4, 8), 1.2, 1.2);
             mark.addEllipse(QRectF(10.7, 15.8, 2.6, 2.6));
             // The bar ends at y 14.5 and the dot starts at 15.8. They must not overlap, because a
             // painter path fills by the odd-even rule by default and a shared area would stay
             // uncut.
             cutOut(p, mark);
         }}},
        {QStringLiteral("bolt.shield.fill"), {"security-medium", [](QPainter& p) {
             p.fillPath(shieldPath(), p.pen().color());
             // The same scale and offset serve the outlined variant, so the bolt sits in the same
             // place in both.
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
             // The rotation accumulates: eight turns of 45 degrees make a full circle, each tooth
             // running from radius 7 to 10. The restore then returns to canvas coordinates for the
             // two circles.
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
             // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock.
             // Starting at 125 and spanning 290 ends at 55, which leaves a 70 degree gap centred
             // on the top for the upright line.
             p.drawArc(QRectF(4, 4.5, 16, 16), 125 * 16, 290 * 16);
             p.drawLine(QPointF(12, 2.5), QPointF(12, 11));
         }}},
        {QStringLiteral("eye"), {"view-visible", [](QPainter& p) {
             QPainterPath eye;
             eye.moveTo(2, 12);
             // A quadratic curve goes only halfway towards its control point, so the lids reach y
             // 7 and 17 rather than 2 and 22.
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
             // The path is left open at the top, where the lid line at y 6 already closes the
             // shape.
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
             // The body sits three units further left than in the plain phone symbol, making room
             // for the mark at x 18.
             p.drawRoundedRect(QRectF(4, 2.5, 10, 19), 2.5, 2.5);
             p.fillRect(QRectF(18, 5, 2.4, 9), p.pen().color());
             p.fillRect(QRectF(18, 16.5, 2.4, 2.4), p.pen().color());
         }}},
        {QStringLiteral("checkmark"), {"dialog-ok", [](QPainter& p) {
             p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
         }}},
        {QStringLiteral("checkmark.shield"), {"security-high", [](QPainter& p) {
             // No brush is set here, so the outline stays hollow only because drawn starts with
             // Qt::NoBrush. Other entries that draw shapes without setting a brush count on the
             // same default.
             p.drawPath(shieldPath());
             p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5)}));
         }}},
        {QStringLiteral("info.circle"), {"dialog-information", [](QPainter& p) {
             p.drawEllipse(QRectF(3, 3, 18, 18));
             p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
             // A point drawn with the round-capped pen comes out as a dot as wide as the pen.
             p.drawPoint(QPointF(12, 7.5));
         }}},
        {QStringLiteral("hand.raised.fill"), {"transform-browse", [](QPainter& p) {
             QPainterPath palm;
             palm.addRoundedRect(QRectF(6, 10, 12, 11), 4, 4);
             // The fingers start at x 6, 9.2, 12.4 and 15.6, each 2.6 wide, which leaves gaps of
             // 0.6. The first and last begin two units lower than the middle ones.
             for (int i = 0; i < 4; ++i)
                 palm.addRoundedRect(QRectF(6 + i * 3.2, 3 + (i == 0 || i == 3 ? 2 : 0), 2.6, 10), 1.3, 1.3);
             // The fingers reach down to y 13 or 15 while the palm begins at 10. Merging the
             // shapes first keeps the odd-even rule from punching holes where they overlap.
             p.fillPath(palm.simplified(), p.pen().color());
         }}},
        {QStringLiteral("touchid"), {"dialog-password", [](QPainter& p) {
             // The arcs have radii 3, 6 and 9. Each starts at 200 degrees and spans 300, ending at
             // 140, so all three leave the same 60 degree opening on the left.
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
        // The activity screens' symbols.
        {QStringLiteral("calendar"), {"view-calendar", [](QPainter& p) {
             p.drawRoundedRect(QRectF(3.5, 5, 17, 15), 2.5, 2.5);
             p.drawLine(QPointF(3.5, 10), QPointF(20.5, 10));
             p.drawLine(QPointF(8, 3), QPointF(8, 7));
             p.drawLine(QPointF(16, 3), QPointF(16, 7));
         }}},
        {QStringLiteral("chevron.left"), {"go-previous", [](QPainter& p) {
             p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(8, 12), QPointF(15, 19)}));
         }}},
        {QStringLiteral("xmark"), {"window-close", [](QPainter& p) {
             p.drawLine(QPointF(6, 6), QPointF(18, 18));
             p.drawLine(QPointF(18, 6), QPointF(6, 18));
         }}},
        {QStringLiteral("xmark.circle.fill"), {"edit-clear", [](QPainter& p) {
             QPainterPath circle;
             circle.addEllipse(QRectF(2, 2, 20, 20));
             p.fillPath(circle, p.pen().color());
             QPainterPath cross;
             cross.moveTo(8, 8);
             cross.lineTo(16, 16);
             cross.moveTo(16, 8);
             cross.lineTo(8, 16);
             // cutOut fills a path, and bare lines enclose no area. The stroker turns the cross
             // into an outline 2.2 units wide that can be erased.
             cutOut(p, QPainterPathStroker(QPen(Qt::black, 2.2)).createStroke(cross));
         }}},
        {QStringLiteral("hourglass"), {"chronometer", [](QPainter& p) {
             p.drawLine(QPointF(6, 3), QPointF(18, 3));
             p.drawLine(QPointF(6, 21), QPointF(18, 21));
             p.drawPolyline(QPolygonF({QPointF(7, 3), QPointF(12, 12), QPointF(7, 21)}));
             p.drawPolyline(QPolygonF({QPointF(17, 3), QPointF(12, 12), QPointF(17, 21)}));
         }}},
        {QStringLiteral("ellipsis"), {"view-more-horizontal", [](QPainter& p) {
             for (const double x : {5.0, 12.0, 19.0}) {
                 QPainterPath dot;
                 dot.addEllipse(QPointF(x, 12), 2, 2);
                 p.fillPath(dot, p.pen().color());
             }
         }}},
        {QStringLiteral("checkmark.shield.fill"), {"security-high", [](QPainter& p) {
             p.fillPath(shieldPath(), p.pen().color());
             QPainterPath tick;
             tick.moveTo(8.5, 12);
             tick.lineTo(11, 14.5);
             tick.lineTo(15.5, 9);
             // Filled directly, the open tick would be closed into a triangle; its stroked outline
             // keeps the shape of a tick.
             cutOut(p, QPainterPathStroker(QPen(Qt::black, 2.2)).createStroke(tick));
         }}},
        {QStringLiteral("exclamationmark.circle"), {"dialog-warning", [](QPainter& p) {
             p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
             p.drawLine(QPointF(12, 7), QPointF(12, 13));
             p.drawPoint(QPointF(12, 16.5));
         }}},
        {QStringLiteral("exclamationmark.circle.fill"), {"dialog-error", [](QPainter& p) {
             QPainterPath circle;
             circle.addEllipse(QRectF(2, 2, 20, 20));
             p.fillPath(circle, p.pen().color());
             QPainterPath mark;
             mark.addRoundedRect(QRectF(10.9, 6, 2.2, 8), 1.1, 1.1);
             mark.addEllipse(QRectF(10.8, 15.5, 2.4, 2.4));
             cutOut(p, mark);
         }}},
        {QStringLiteral("timer"), {"chronometer", [](QPainter& p) {
             p.drawEllipse(QRectF(4, 5, 16, 16));
             p.drawLine(QPointF(12, 13), QPointF(12, 8.5));
             p.drawLine(QPointF(10, 2.5), QPointF(14, 2.5));
         }}},
        {QStringLiteral("tortoise.fill"), {"media-seek-backward", [](QPainter& p) {
             QPainterPath shell;
             shell.moveTo(3, 16);
             shell.cubicTo(4, 6, 17, 6, 18, 16);
             shell.closeSubpath();
             shell.addEllipse(QRectF(17, 11, 5, 4.5));
             p.fillPath(shell, p.pen().color());
             p.drawLine(QPointF(6, 16), QPointF(6, 19.5));
             p.drawLine(QPointF(15, 16), QPointF(15, 19.5));
         }}},
        {QStringLiteral("line.3.horizontal.decrease.circle"), {"view-filter", [](QPainter& p) {
             p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
             p.drawLine(QPointF(7, 9), QPointF(17, 9));
             p.drawLine(QPointF(9, 12.5), QPointF(15, 12.5));
             p.drawLine(QPointF(11, 16), QPointF(13, 16));
         }}},
        // The main window, the home screen and the plugs' tiles: one-colour action icons where the
        // theme has one, since a recoloured full-colour icon reads as a blot.
        {QStringLiteral("house"), {"go-home", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawPolyline(QPolygonF({{3, 12}, {12, 4}, {21, 12}}));
             p.drawRect(QRectF(6, 11, 12, 9));
         }}},
        {QStringLiteral("waveform.path.ecg"), {"office-chart-line", [](QPainter& p) {
             p.drawPolyline(QPolygonF({{2, 12}, {7, 12}, {9, 6}, {12, 19}, {15, 9}, {17, 12}, {22, 12}}));
         }}},
        {QStringLiteral("point.3.filled.connected.trianglepath.dotted"), {"network-connect", [](QPainter& p) { network(p, true); }}},
        {QStringLiteral("point.3.connected.trianglepath.dotted"), {"network-connect", [](QPainter& p) { network(p, false); }}},
        {QStringLiteral("lock.shield"), {"object-locked", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawPath(shieldPath());
             p.fillRect(QRectF(9, 11, 6, 5), p.pen().color());
             // The upper half of the ellipse ends at y 10.5, and the pen's round caps bridge the
             // half unit down to the lock body at 11.
             p.drawArc(QRectF(10, 7.5, 4, 6), 0, 180 * 16);
         }}},
        {QStringLiteral("questionmark.circle"), {"help-contextual", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(12, 12), 9, 9);
             // The arc begins at the bottom and sweeps 270 degrees counter-clockwise to the left
             // side, leaving the lower left quarter open. Its bottom is at y 12.5, exactly where
             // the stem begins.
             p.drawArc(QRectF(9, 6.5, 6, 6), -90 * 16, 270 * 16);
             p.drawLine(QPointF(12, 12.5), QPointF(12, 14));
             p.drawPoint(QPointF(12, 17.2));
         }}},
        {QStringLiteral("checkmark.circle.fill"), {"checkmark", [](QPainter& p) {
             p.setBrush(p.pen().color());
             // The outline adds half the pen width to the radius, so the disc reaches 10.5 units
             // from the centre and still fits the canvas.
             p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
             QPainterPath tick;
             tick.addPolygon(QPolygonF({{7, 12}, {8.6, 10.5}, {10.8, 12.7}, {15.6, 7.8}, {17.2, 9.3}, {10.8, 15.7}}));
             tick.closeSubpath();
             // This tick is a closed polygon with an area of its own, so it can be cut without a
             // stroker.
             cutOut(p, tick);
         }}},
        {QStringLiteral("pause.circle.fill"), {"media-playback-pause", [](QPainter& p) {
             p.setBrush(p.pen().color());
             p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
             QPainterPath bars;
             // The bars cover x 8.5 to 11 and 13 to 15.5, which puts the two-unit gap at the
             // centre of the disc.
             bars.addRect(QRectF(8.5, 7.5, 2.5, 9));
             bars.addRect(QRectF(13, 7.5, 2.5, 9));
             cutOut(p, bars);
         }}},
        {QStringLiteral("sparkles"), {"tools-wizard", [](QPainter& p) {
             p.fillPath(sparkle(QPointF(10, 13), 7), p.pen().color());
             p.fillPath(sparkle(QPointF(18, 6), 3.5), p.pen().color());
         }}},
        {QStringLiteral("play.fill"), {"media-playback-start", [](QPainter& p) {
             QPainterPath play;
             play.addPolygon(QPolygonF({{7, 4}, {19, 12}, {7, 20}}));
             play.closeSubpath();
             p.fillPath(play, p.pen().color());
         }}},
        {QStringLiteral("bolt.fill"), {"flash", [](QPainter& p) { p.fillPath(boltPath(1, QPointF(0, 0)), p.pen().color()); }}},
        {QStringLiteral("bolt.horizontal"), {"flash", [](QPainter& p) {
             p.save();
             // Moving the origin to the canvas centre and back makes the quarter turn happen about
             // (12, 12) rather than the corner.
             p.translate(12, 12);
             p.rotate(90);
             p.translate(-12, -12);
             p.setBrush(Qt::NoBrush);
             // The offset keeps the shrunken bolt centred: 12 * 0.9 + 1.2 is 12 again.
             p.drawPath(boltPath(0.9, QPointF(1.2, 1.2)));
             p.restore();
         }}},
        {QStringLiteral("arrow.uturn.backward"), {"edit-undo", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             QPainterPath turn;
             turn.moveTo(5, 9);
             turn.lineTo(15, 9);
             // With both control points at x 21 the bend reaches 19.5 at its middle, since the end
             // points at 15 pull it back.
             turn.cubicTo(21, 9, 21, 19, 15, 19);
             turn.lineTo(9, 19);
             p.drawPath(turn);
             p.drawPolyline(QPolygonF({{9, 5}, {5, 9}, {9, 13}}));
         }}},
        {QStringLiteral("text.word.spacing"), {"format-justify-fill", [](QPainter& p) {
             for (const double y : {6.0, 12.0, 18.0})
                 p.drawLine(QPointF(4, y), QPointF(20, y));
         }}},
        {QStringLiteral("chevron.right"), {"go-next", [](QPainter& p) { p.drawPolyline(QPolygonF({{9, 5}, {16, 12}, {9, 19}})); }}},
        {QStringLiteral("slider.horizontal.3"), {"settings-configure", [](QPainter& p) {
             p.setBrush(p.pen().color());
             // One knob position per row; the rows lie at y 6, 12 and 18, so the loop count and
             // this array have to agree.
             const double knobs[] = {8, 15, 11};
             for (int i = 0; i < 3; ++i) {
                 const double y = 6 + i * 6;
                 p.drawLine(QPointF(3, y), QPointF(21, y));
                 p.drawEllipse(QPointF(knobs[i], y), 2, 2);
             }
         }}},
        {QStringLiteral("cylinder.split.1x2"), {"server-database", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(5, 3, 14, 5));
             // The sides run between the middles of the top and bottom ellipses, at y 5.5 and
             // 18.5.
             p.drawLine(QPointF(5, 5.5), QPointF(5, 18.5));
             p.drawLine(QPointF(19, 5.5), QPointF(19, 18.5));
             // Starting at 180 degrees and spanning 180 draws just the lower half, the front edge
             // of a disc; the hidden back edge is left out.
             p.drawArc(QRectF(5, 9.5, 14, 5), 180 * 16, 180 * 16);
             p.drawArc(QRectF(5, 16, 14, 5), 180 * 16, 180 * 16);
         }}},
        {QStringLiteral("terminal"), {"dialog-scripts", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(3, 4, 18, 16), 3, 3);
             p.drawPolyline(QPolygonF({{7, 9}, {10, 12}, {7, 15}}));
             p.drawLine(QPointF(12, 15), QPointF(17, 15));
         }}},
        {QStringLiteral("globe"), {"globe", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(12, 12), 9, 9);
             p.drawEllipse(QPointF(12, 12), 4, 9);
             p.drawLine(QPointF(3, 12), QPointF(21, 12));
         }}},
        {QStringLiteral("folder"), {"folder", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawPolygon(QPolygonF({{3, 6}, {9, 6}, {11, 8}, {21, 8}, {21, 19}, {3, 19}}));
         }}},
        {QStringLiteral("network"), {"network-connect", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(12, 12), 9, 9);
             p.drawLine(QPointF(12, 3), QPointF(12, 21));
             p.drawArc(QRectF(4, 7, 16, 10), 0, 180 * 16);
         }}},
        {QStringLiteral("cloud"), {"cloud-upload", [](QPainter& p) {
             QPainterPath cloud;
             cloud.addEllipse(QPointF(9, 13), 5, 5);
             cloud.addEllipse(QPointF(14.5, 10.5), 5.5, 5.5);
             cloud.addRoundedRect(QRectF(4, 13, 17, 6), 3, 3);
             // The two circles and the base overlap, so they are merged first; otherwise the
             // odd-even rule would leave gaps in the cloud.
             p.fillPath(cloud.simplified(), p.pen().color());
         }}},
        {QStringLiteral("magnifyingglass"), {"edit-find", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(10, 10), 6, 6);
             p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
         }}},
        {QStringLiteral("archivebox"), {"package", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawRect(QRectF(3, 4, 18, 5));
             p.drawRect(QRectF(5, 9, 14, 11));
             p.drawLine(QPointF(10, 13), QPointF(14, 13));
         }}},
        {QStringLiteral("clock.arrow.2.circlepath"), {"view-refresh", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             // The arc runs from 30 to 330 degrees, leaving a 60 degree opening on the right.
             p.drawArc(QRectF(3, 3, 18, 18), 30 * 16, 300 * 16);
             p.drawPolyline(QPolygonF({{12, 7.5}, {12, 12}, {15, 14}}));
         }}},
        {QStringLiteral("brain"), {"dialog-memory", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(9, 12), 5.5, 7.5);
             p.drawEllipse(QPointF(15, 12), 5.5, 7.5);
             p.drawLine(QPointF(12, 5), QPointF(12, 19));
         }}},
        // The welcome window's.
        {QStringLiteral("server.rack"), {"network-server", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             for (const double y : {3.5, 10.0, 16.5}) {
                 p.drawRoundedRect(QRectF(3, y, 18, 4.5), 1.2, 1.2);
                 // Half of the unit's 4.5 height puts the dot on its middle line.
                 p.drawPoint(QPointF(17.5, y + 2.25));
             }
         }}},
        {QStringLiteral("lock.shield.fill"), {"security-high", [](QPainter& p) {
             p.fillPath(shieldPath(), p.pen().color());
             QPainterPath lock;
             lock.addRoundedRect(QRectF(8.5, 10.5, 7, 6), 1, 1);
             cutOut(p, lock);
             p.save();
             // The shackle is a line, which cutOut cannot erase because it fills. Stroking in
             // Clear mode removes it instead, and the save and restore confine both the mode and
             // the black pen to this step.
             p.setCompositionMode(QPainter::CompositionMode_Clear);
             p.setBrush(Qt::NoBrush);
             p.setPen(QPen(Qt::black, 1.6));
             p.drawArc(QRectF(9.5, 6.5, 5, 6), 0, 180 * 16);
             p.restore();
         }}},
        {QStringLiteral("square.and.arrow.down"), {"document-import", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawPolyline(QPolygonF({QPointF(8, 9), QPointF(4.5, 9), QPointF(4.5, 21), QPointF(19.5, 21), QPointF(19.5, 9), QPointF(16, 9)}));
             p.drawLine(QPointF(12, 2.5), QPointF(12, 15));
             p.drawPolyline(QPolygonF({QPointF(8, 11.5), QPointF(12, 15.5), QPointF(16, 11.5)}));
         }}},
        {QStringLiteral("checkmark.circle"), {"checkmark", [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
             p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 8.5)}));
         }}},
        {QStringLiteral("bell.badge.fill"), {"notifications", [](QPainter& p) {
             bell(p);
             // The badge is filled because bell leaves its brush set to the pen's colour.
             p.drawEllipse(QPointF(19, 4.5), 3, 3);
         }}},
        {QStringLiteral("bell.slash.fill"), {"notifications-disabled", [](QPainter& p) {
             bell(p);
             p.save();
             p.setCompositionMode(QPainter::CompositionMode_Clear);
             p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(3, 3), QPointF(21, 21));
             p.restore();
             p.drawLine(QPointF(3, 3), QPointF(21, 21));
         }}},
    };
    return entries;
}

} // namespace

QStringList known()
{
    QStringList names;
    // The map is ordered by key, so the names come out sorted.
    for (const auto& [name, entry] : table())
        names.append(name);
    return names;
}

QString themeName(const QString& symbol)
{
    const auto found = table().find(symbol);
    // An unknown symbol gives an empty string, which icon uses as its test for one.
    return found == table().end() ? QString() : QString::fromLatin1(found->second.theme);
}

QPixmap drawn(const QString& symbol, const QColor& color, int size)
{
    const auto found = table().find(symbol);
    // Unknown symbols and sizes of zero or less give a null pixmap.
    if (found == table().end() || size <= 0)
        return {};
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents. Filling it with transparency also gives it the alpha
    // channel that the cut-outs need.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The drawing functions keep to 24 units at every size, and the pen scales along: at 48 pixels
    // the factor is 2 and strokes are 4 pixels wide, at 16 they are about 1.3.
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
    // The result is a null icon when the theme has no such name, and the loop then draws each size
    // itself.
    const QIcon themed = QIcon::fromTheme(name);
    QIcon result;
    // Rendering each size separately keeps strokes and edges sharp, where stretching a single
    // pixmap would blur them.
    for (const int size : {16, 22, 32, 48, 64}) {
        QPixmap pixmap;
        if (!themed.isNull()) {
            // Recoloured: one colour on the shape of the theme's icon.
            pixmap = themed.pixmap(size, size);
            QPainter painter(&pixmap);
            // SourceIn keeps the alpha already in the pixmap and replaces its colour: a
            // half-transparent edge pixel stays half transparent, and empty areas stay empty. An
            // icon of several colours thus becomes a plain silhouette.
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
