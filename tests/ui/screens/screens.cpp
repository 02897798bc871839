// Renders every scene to "<name>-light.png" and "<name>-dark.png" for someone to look at, on
// the offscreen platform:
//   build/tests/ui/screens [--only <prefix>[,<prefix>…]] [--out <folder>]   (default build/screens)
// Fails when a scene writes no file or Qt warns while rendering.
#include "Scenes.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QTextStream>

#include <ctime>

namespace tmk::screens {

// Walks a map of scene makers in name order and, for the light and then the dark palette, builds a
// new widget, shows it, fits its size, saves a picture and deletes it. The map is a static inside
// a function, so it exists on first use even when a static object in another file asks for it
// before main() runs. Message handler and loop share one warning counter, which the loop compares
// before and after each picture. Platform, time zone and locale are set before QApplication is
// created, since it and the scenes read them.
std::map<QString, Make>& all()
{
    static std::map<QString, Make> scenes;
    return scenes;
}

} // namespace tmk::screens

namespace {

// Never reset: the loop takes a snapshot before each picture and looks for growth.
int warnings = 0;

void countWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // The offscreen platform's notes on what it cannot do (size hints, raising) say nothing
    // about a scene.
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    // Warnings and anything graver count; debug and info messages are dropped without being
    // printed.
    if (type != QtDebugMsg && type != QtInfoMsg) {
        ++warnings;
        QTextStream(stderr) << "Qt: " << message << "\n";
    }
}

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
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    // Disabled controls read as disabled, as a desktop's dark theme draws them.
    const QColor disabled(0x78, 0x78, 0x7e);
    // Must follow the calls above: setColor() without a group writes the active, inactive and
    // disabled colours alike and would overwrite these.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    // A platform chosen by the caller wins. QApplication loads the platform plugin as it starts,
    // so a later change would have no effect.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read the TZ value just set.
    tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QString folder = QStringLiteral(TMK_BINARY_DIR "/screens");
    QStringList prefixes;
    const QStringList args = QApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        // An option given last, without a value, fails this test and ends in the usage message
        // with exit code 2. A repeated --only replaces the earlier prefixes, and "," alone gives
        // an empty list, which selects every scene.
        if (args[i] == QLatin1String("--only") && i + 1 < args.size())
            prefixes = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            folder = args[++i];
        else {
            QTextStream(stderr) << "usage: screens [--only <prefix>[,…]] [--out <folder>]\n";
            return 2;
        }
    }
    QDir().mkpath(folder);
    qInstallMessageHandler(countWarnings);
    // Taken as a copy before the loop first changes the application's palette.
    const QPalette light = QApplication::style()->standardPalette();
    int failures = 0;
    int rendered = 0;
    for (const auto& [name, make] : tmk::screens::all()) {
        if (!prefixes.isEmpty() && std::none_of(prefixes.begin(), prefixes.end(), [&](const QString& p) { return name.startsWith(p); }))
            continue;
        for (const auto& [mode, palette] : {std::pair{QStringLiteral("light"), light}, std::pair{QStringLiteral("dark"), darkPalette()}}) {
            // Set before make(), because scenes read colours while they build their widgets.
            QApplication::setPalette(palette);
            const int before = warnings;
            QWidget* widget = make();
            widget->setAttribute(Qt::WA_DontShowOnScreen, false);
            widget->show();
            QApplication::processEvents();
            // The first round of events lets the shown widget settle, this fits it to its layout,
            // and the second round delivers the resize before the grab.
            widget->adjustSize();
            QApplication::processEvents();
            const QPixmap shot = widget->grab();
            const QString path = folder + QLatin1Char('/') + name + QLatin1Char('-') + mode + QStringLiteral(".png");
            // Removes the picture of an earlier run, so that the file found below was written by
            // this one.
            QFile::remove(path);
            if (shot.isNull() || !shot.save(path) || !QFile::exists(path)) {
                QTextStream(stderr) << "no picture: " << path << "\n";
                ++failures;
            } else if (warnings > before) {
                QTextStream(stderr) << "Qt warned while rendering " << path << "\n";
                ++failures;
            } else {
                ++rendered;
                QTextStream(stdout) << path << "\n";
            }
            // Also frees what the scene tied to its widget, such as a World; the events left over
            // run before the next scene is built.
            delete widget;
            QApplication::processEvents();
        }
    }
    // A prefix that matches nothing counts as a failure, so a mistyped name does not pass as
    // success.
    if (rendered == 0 && failures == 0) {
        QTextStream(stderr) << "no scene matched\n";
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
