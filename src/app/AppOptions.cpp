/*
 * Turns the argument list into an AppOptions value, or into a text and an exit code when the
 * program should stop instead. The checks run in a fixed order: syntax, help, version, conflicting
 * switches, then the family name, and the first that applies decides the result. Nothing is
 * printed and the process is not ended here; both are left to the caller.
 */
#include "app/AppOptions.h"

#include <QCommandLineParser>

namespace lumavue {

// An empty result means stop: exitCode is then 0 for help and version and 2 for a usage error. On
// success exitCode is also 0 and message is left untouched, so the caller has to test the returned
// optional. Both pointers are written without a null check.
std::optional<AppOptions> parseAppOptions(const QStringList &arguments, QString *message, int *exitCode)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Live view, measurement and capture for USB digital microscopes."));
    // Because parse() is used below rather than process(), Qt does not act on help and version by
    // itself; the returned options are kept so they can be tested by hand.
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption virtualOn(QStringLiteral("virtual-microscope"),
                                       QStringLiteral("Offer the virtual (demo) microscope, after any real one."));
    const QCommandLineOption virtualOff(QStringLiteral("no-virtual-microscope"),
                                        QStringLiteral("Never offer the virtual microscope."));
    // The last argument is the value used when the option is absent, so the family check below
    // also runs, on "default", for a plain start.
    const QCommandLineOption family(QStringLiteral("virtual-family"),
                                    QStringLiteral("Family the virtual microscope presents: default or ranged."),
                                    QStringLiteral("family"), QStringLiteral("default"));
    const QCommandLineOption vgaOnly(QStringLiteral("virtual-vga-only"),
                                     QStringLiteral("The virtual microscope offers only 640x480, which the preview "
                                                    "upscales to 1280x960 and 1920x1080."));
    const QCommandLineOption unplugged(QStringLiteral("virtual-unplugged"),
                                       QStringLiteral("Start with the virtual microscope unplugged."));
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      QStringLiteral("Use this settings file instead of the user's own."),
                                      QStringLiteral("file"));
    const QCommandLineOption usbProbe(QStringLiteral("usb-probe"),
                                      QStringLiteral("Print the decoded USB descriptors of every device and exit."));
    const QCommandLineOption listControls(
        QStringLiteral("list-controls"),
        QStringLiteral("Print every UVC camera's terminal and unit IDs and its image controls, and exit."));
    const QCommandLineOption noGain(QStringLiteral("virtual-no-gain"),
                                    QStringLiteral("The virtual microscope's camera offers no gain control."));
    const QCommandLineOption sysfsRoot(QStringLiteral("sysfs-root"),
                                       QStringLiteral("With --usb-probe or --list-controls: read this saved copy of a "
                                                      "sysfs USB device tree (like /sys/bus/usb/devices) instead of "
                                                      "the live one."),
                                       QStringLiteral("dir"));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Print diagnostics to standard error, not only warnings and errors."));
    // An option declared above but left out of this list would be rejected by parse() as unknown,
    // and it would be missing from the help text built next.
    parser.addOptions({virtualOn, virtualOff, family, vgaOnly, unplugged, noGain, settings, usbProbe, listControls,
                       sysfsRoot, verbose});

    // Options are read before the application object exists, which would name the program.
    const QString helpText = parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("lumavue"));
    *exitCode = 0;
    // Fails on an unknown option or a missing value, such as --settings as the last argument. The
    // help text follows the error.
    if (!parser.parse(arguments)) {
        *message = parser.errorText() + QStringLiteral("\n\n") + helpText;
        *exitCode = 2;
        return std::nullopt;
    }
    // Tested before the conflict and family checks, so --help together with both virtual
    // microscope switches still gives the help text and exit code 0.
    if (parser.isSet(help)) {
        *message = helpText;
        return std::nullopt;
    }
    // LUMAVUE_VERSION must be defined as a string literal, since QStringLiteral accepts nothing
    // else.
    if (parser.isSet(version)) {
        *message = QStringLiteral("Lumavue %1\n").arg(QStringLiteral(LUMAVUE_VERSION));
        return std::nullopt;
    }

    AppOptions options;
    if (parser.isSet(virtualOn) && parser.isSet(virtualOff)) {
        *message = QStringLiteral("--virtual-microscope and --no-virtual-microscope exclude each other\n");
        *exitCode = 2;
        return std::nullopt;
    }
    // With neither switch given, virtualMode keeps the default set in AppOptions. Both being set
    // was ruled out above, so the order of these two tests does not matter.
    if (parser.isSet(virtualOn))
        options.virtualMode = AppOptions::VirtualMode::On;
    if (parser.isSet(virtualOff))
        options.virtualMode = AppOptions::VirtualMode::Off;
    // The parsed family is written straight into options, which is dropped if the word is refused.
    // When the option is repeated Qt returns the last value, so "default" followed by "ranged"
    // selects ranged.
    if (!VirtualMicroscope::parseFamily(parser.value(family).toStdString(), &options.virtualOptions.family)) {
        *message = QStringLiteral("Unknown virtual microscope family \"%1\" (use default or ranged)\n")
                       .arg(parser.value(family));
        *exitCode = 2;
        return std::nullopt;
    }
    // The switch is negative and the field positive, hence the inversion: without
    // --virtual-unplugged, pluggedIn is true. cameraHasGain below works the same way.
    options.virtualOptions.pluggedIn = !parser.isSet(unplugged);
    if (parser.isSet(vgaOnly))
        options.virtualOptions.formats = VirtualMicroscopeFormats::VgaOnly;
    // Empty when the option is absent, which AppDelegate takes as the request for the default
    // settings store.
    options.settingsFile = parser.value(settings);
    options.virtualOptions.cameraHasGain = !parser.isSet(noGain);
    // This and listControls are only recorded; the printing and exiting described in their help
    // texts are up to the caller, as is what happens when both are set.
    options.usbProbe = parser.isSet(usbProbe);
    options.listControls = parser.isSet(listControls);
    options.sysfsRoot = parser.value(sysfsRoot);
    options.verbose = parser.isSet(verbose);
    return options;
}

} // namespace lumavue
