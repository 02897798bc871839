// Process entry. SIGPIPE is ignored before anything else in every mode.
#include "platform/UnixSignals.h"

#include <QApplication>

#include <csignal>
#include <cstdlib>

int main(int argc, char** argv)
{
    tmk::ignoreSigpipe();

    // With no display the application still runs every service, on Qt's offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tandemark"));
    QApplication::setQuitOnLastWindowClosed(false);

    tmk::UnixSignals unixSignals({SIGINT, SIGTERM});
    QObject::connect(&unixSignals, &tmk::UnixSignals::received, &app, [](int) { QCoreApplication::exit(0); });

    return app.exec();
}
