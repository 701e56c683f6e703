#pragma once

#include "platform/virtual/VirtualMicroscope.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lumavue {

// What the command line asks for.
struct AppOptions {
    enum class VirtualMode { Auto, On, Off };
    // Auto: the virtual microscope is offered when no accepted microscope is connected at start.
    VirtualMode virtualMode = VirtualMode::Auto;
    VirtualMicroscopeOptions virtualOptions;
    QString settingsFile; // empty: the user's own settings
    bool usbProbe = false;
    bool listControls = false;
    QString sysfsRoot; // empty: the live USB device tree
    bool verbose = false; // print the diagnostic lines, not only warnings and errors
};

// Parses the arguments (argv[0] first). Returns nothing and sets *message (help, version or
// error text) when the program should print it and exit with *exitCode.
std::optional<AppOptions> parseAppOptions(const QStringList &arguments, QString *message, int *exitCode);

} // namespace lumavue
