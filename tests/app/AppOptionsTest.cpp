/*
 * Checks how command-line arguments become application options. Each test runs its arguments
 * through one helper that gathers the parser's three results: the options, a message and an exit
 * code. The tests cover the defaults, arguments that set a field, and arguments that end the
 * program, for which the options must be empty.
 */
#include "app/AppOptions.h"

#include <gtest/gtest.h>

namespace lumavue {
namespace {

struct Parsed {
    std::optional<AppOptions> options;
    QString message;
    // Starts at a value no test expects, so a parser that leaves the code unset fails the checks.
    int exitCode = -1;
};

Parsed parse(QStringList arguments)
{
    // The parser gets a full argument list, with the program name first as in argv.
    arguments.prepend(QStringLiteral("lumavue"));
    Parsed p;
    p.options = parseAppOptions(arguments, &p.message, &p.exitCode);
    return p;
}

TEST(AppOptions, NoArgumentsGiveTheDefaults)
{
    const Parsed p = parse({});
    // Stops the test here if parsing failed, since the lines below dereference the options.
    ASSERT_TRUE(p.options);
    EXPECT_EQ(p.exitCode, 0);
    EXPECT_EQ(p.options->virtualMode, AppOptions::VirtualMode::Auto);
    EXPECT_EQ(p.options->virtualOptions.family, VirtualMicroscopeFamily::Default);
    EXPECT_TRUE(p.options->virtualOptions.pluggedIn);
    EXPECT_EQ(p.options->virtualOptions.formats, VirtualMicroscopeFormats::Full);
    EXPECT_TRUE(p.options->settingsFile.isEmpty());
    EXPECT_TRUE(p.options->virtualOptions.cameraHasGain);
    EXPECT_FALSE(p.options->usbProbe);
    EXPECT_FALSE(p.options->listControls);
    EXPECT_TRUE(p.options->sysfsRoot.isEmpty());
    EXPECT_FALSE(p.options->verbose);
}

TEST(AppOptions, EveryOptionReachesItsField)
{
    // The settings path holds a space and stands as its own argument, while the sysfs root is
    // joined with an equals sign.
    const Parsed p = parse({"--virtual-microscope", "--virtual-family", "ranged", "--virtual-vga-only",
                            "--virtual-unplugged", "--virtual-no-gain", "--settings", "/tmp/a b.conf", "--usb-probe", "--list-controls",
                            "--sysfs-root=/tmp/sys", "--verbose"});
    ASSERT_TRUE(p.options) << p.message.toStdString();
    EXPECT_EQ(p.options->virtualMode, AppOptions::VirtualMode::On);
    EXPECT_EQ(p.options->virtualOptions.family, VirtualMicroscopeFamily::Ranged);
    EXPECT_EQ(p.options->virtualOptions.formats, VirtualMicroscopeFormats::VgaOnly);
    EXPECT_FALSE(p.options->virtualOptions.pluggedIn);
    EXPECT_EQ(p.options->settingsFile, QStringLiteral("/tmp/a b.conf"));
    EXPECT_FALSE(p.options->virtualOptions.cameraHasGain);
    EXPECT_TRUE(p.options->usbProbe);
    EXPECT_TRUE(p.options->listControls);
    EXPECT_EQ(p.options->sysfsRoot, QStringLiteral("/tmp/sys"));
    EXPECT_TRUE(p.options->verbose);

    // Needs its own parse, because the on and off switches exclude each other.
    const Parsed off = parse({"--no-virtual-microscope"});
    ASSERT_TRUE(off.options);
    EXPECT_EQ(off.options->virtualMode, AppOptions::VirtualMode::Off);
}

// The program prints the message and exits with the code, without starting.
TEST(AppOptions, HelpVersionAndErrorsStopTheProgram)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        const char *messagePart;
    };
    // Help and version end with 0, errors with 2. An ordinary start gives 0 too, so the empty
    // options are what tells help from a start.
    const Case cases[] = {
        {{"--help"}, 0, "--virtual-microscope"},
        {{"-h"}, 0, "Usage: lumavue"},
        {{"--version"}, 0, "Lumavue " LUMAVUE_VERSION},
        {{"--no-such-option"}, 2, "no-such-option"},
        {{"--settings"}, 2, "settings"},
        {{"--virtual-family", "tiny"}, 2, "Unknown virtual microscope family \"tiny\""},
        {{"--virtual-microscope", "--no-virtual-microscope"}, 2, "exclude each other"},
    };
    for (const Case &c : cases) {
        const Parsed p = parse(c.arguments);
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_FALSE(p.options);
        EXPECT_EQ(p.exitCode, c.exitCode);
        EXPECT_TRUE(p.message.contains(QString::fromUtf8(c.messagePart))) << p.message.toStdString();
    }
}

} // namespace
} // namespace lumavue
