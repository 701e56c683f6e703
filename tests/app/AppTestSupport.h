#pragma once

// What the whole-application tests share: waiting on the event loop, and the application
// started with the virtual microscope, its settings in a temporary folder.

#include "app/AppDelegate.h"
#include "app/AppOptions.h"
#include "app/PreviewWindowController.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lumavue::testing {

// The preview draws with OpenGL 3.3 core; set before the QApplication exists.
void useOpenGL33CoreByDefault();

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()> &condition, int timeoutMs);

// Options that start the application with the virtual microscope, keeping its settings in
// `settingsFile`.
AppOptions virtualMicroscopeOptions(const QString &settingsFile);

// Waits until `window` is on screen and the active window: keys reach the window's shortcuts
// only then.
bool showActive(QWidget *window);

// The application with the virtual microscope; the window is closed and the application ended
// before the settings folder goes.
class VirtualMicroscopeApp {
public:
    VirtualMicroscopeApp() = default;
    VirtualMicroscopeApp(const VirtualMicroscopeApp &) = delete;
    VirtualMicroscopeApp &operator=(const VirtualMicroscopeApp &) = delete;
    ~VirtualMicroscopeApp() { shutDown(); }

    QString settingsFile() const { return dir.filePath("Lumavue.conf"); }
    // Starts the application; `options` gets the virtual microscope and this settings file.
    PreviewWindowController *start(AppOptions options = {});
    void shutDown();

    QTemporaryDir dir;
    std::unique_ptr<AppDelegate> delegate;
    PreviewWindowController *window = nullptr;
};

// A test fixture around VirtualMicroscopeApp; each test starts it as it needs.
class VirtualMicroscopeTest : public ::testing::Test, protected VirtualMicroscopeApp {
protected:
    void TearDown() override { shutDown(); }
};

} // namespace lumavue::testing
