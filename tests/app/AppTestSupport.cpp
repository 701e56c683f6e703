/*
 * Prepares, starts and ends the application for tests, running the event loop while they wait.
 */
#include "AppTestSupport.h"

#include <QSurfaceFormat>
#include <QTest>

namespace lumavue::testing {

void useOpenGL33CoreByDefault()
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

AppOptions virtualMicroscopeOptions(const QString &settingsFile)
{
    AppOptions o;
    o.virtualMode = AppOptions::VirtualMode::On;
    o.settingsFile = settingsFile;
    return o;
}

bool showActive(QWidget *window)
{
    // Waits for exposure first, as a window not yet on screen may not take the activation.
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

PreviewWindowController *VirtualMicroscopeApp::start(AppOptions options)
{
    // Overwrites these two fields even if the caller set them.
    options.virtualMode = AppOptions::VirtualMode::On;
    options.settingsFile = settingsFile();
    delegate = std::make_unique<AppDelegate>(options);
    delegate->applicationDidFinishLaunching();
    window = delegate->mainWindow();
    return window;
}

void VirtualMicroscopeApp::shutDown()
{
    // Closes the window while its delegate still exists; clearing the pointer afterwards lets
    // TearDown and the destructor both call this.
    if (window)
        window->close();
    window = nullptr;
    delegate.reset();
}

} // namespace lumavue::testing
