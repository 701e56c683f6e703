#include "app/AppDelegate.h"
#include "app/AppOptions.h"
#include "app/UsbProbeCommand.h"
#include "core/HeapTuning.h"
#include "core/Log.h"

#include <QApplication>
#include <QSurfaceFormat>

#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char *argv[])
{
    lumavue::tuneHeapForLargeBuffers();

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

    int result = 0;
    {
        lumavue::AppDelegate delegate(*options);
        delegate.applicationDidFinishLaunching();
        result = app.exec();
        // The delegate goes first: the window stops the capture, devices are closed and the
        // settings written by their own destructors.
    }
    // Taking the toolkit down piece by piece (GL contexts, the X connection, the platform
    // plug-ins, every library's static data) made a quit take a large part of a second and
    // more on a busy machine, and nothing of it reaches a file or a device: the kernel
    // releases it all at once.
    std::fflush(nullptr);
    std::_Exit(result);
}
