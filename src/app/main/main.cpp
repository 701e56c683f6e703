#include "app/AppDelegate.h"
#include "app/AppOptions.h"
#include "app/UsbProbeCommand.h"
#include "core/Log.h"

#include <QApplication>
#include <QSurfaceFormat>

#include <cstdio>
#include <iostream>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QString message;
    int exitCode = 0;
    const std::optional<lumavue::AppOptions> options = lumavue::parseAppOptions(arguments, &message, &exitCode);
    if (!options) {
        std::fputs(qUtf8Printable(message), exitCode == 0 ? stdout : stderr);
        return exitCode;
    }

    if (options->verbose)
        lumavue::enableVerboseLogging();

    if (options->usbProbe)
        return lumavue::runUsbProbeCommand(*options, std::cout);
    if (options->listControls)
        return lumavue::runListControlsCommand(*options, std::cout);

    // The preview draws with OpenGL 3.3 core, synchronised to the display.
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setSwapInterval(1);
    QSurfaceFormat::setDefaultFormat(format);

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumavue"));
    QApplication::setApplicationName(QStringLiteral("Lumavue"));
    QApplication::setApplicationVersion(QStringLiteral(LUMAVUE_VERSION));
    // Closing the main window ends the process.
    QApplication::setQuitOnLastWindowClosed(true);

    lumavue::AppDelegate delegate(*options);
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
