// Renders each screen to "<name>-light.png" and "<name>-dark.png" in the folder given, on the
// offscreen platform. Exits 1 when a screen rendered nothing.
#include "ui/settings/SafetyChangeAlert.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QTextStream>

#include <functional>
#include <map>

namespace {

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2e);
    const QColor base(0x1e, 0x1e, 0x20);
    const QColor text(0xe8, 0xe8, 0xea);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x7e, 0xf0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    return p;
}

using Make = std::function<QWidget*()>;

const std::map<QString, Make>& screens()
{
    static const std::map<QString, Make> all = {
        {QStringLiteral("safety-change"),
         [] {
             return new tmk::SafetyChangeAlert({QStringLiteral("safety defaults"), QStringLiteral("safety rules"),
                                                QStringLiteral("connection environments and read-only flags")});
         }},
    };
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QStringList args = QApplication::arguments().mid(1);
    if (args.isEmpty()) {
        QTextStream(stderr) << "usage: ui_screens <folder> [screen...]\n";
        return 2;
    }
    const QString folder = args.first();
    QDir().mkpath(folder);
    const QStringList wanted = args.mid(1);
    const QPalette light = QApplication::style()->standardPalette();
    int failures = 0;
    for (const auto& [name, make] : screens()) {
        if (!wanted.isEmpty() && !wanted.contains(name))
            continue;
        for (const auto& [mode, palette] : {std::pair{QStringLiteral("light"), light}, std::pair{QStringLiteral("dark"), darkPalette()}}) {
            QApplication::setPalette(palette);
            QWidget* widget = make();
            widget->setPalette(palette);
            widget->show();
            QApplication::processEvents();
            const QPixmap shot = widget->grab();
            const QString path = folder + QLatin1Char('/') + name + QLatin1Char('-') + mode + QStringLiteral(".png");
            if (shot.isNull() || !shot.save(path)) {
                QTextStream(stderr) << "could not render " << path << "\n";
                ++failures;
            }
            delete widget;
        }
    }
    return failures == 0 ? 0 : 1;
}
