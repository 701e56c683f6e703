#pragma once

#include "app/AppOptions.h"
#include "app/DeviceProviders.h"
#include "calibration/CalibrationHelpWindowController.h"
#include "settings/ui/OptionsWindowController.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace lumavue {


class DeviceNotifier;
class MicroscopeCatalogue;
class Preferences;
class PreviewWindowController;
class QSettingsStore;
class SystemUvcCameraBus;
class V4l2DeviceProvider;
class VirtualMicroscope;

// Creates the process-wide objects in start-up order: settings defaults, the settings object,
// the microscope catalogue, then the main window.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(AppOptions options, QObject *parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // The options dialog: shown again if it exists, else created over the main window.
    void preferencesClicked();
    OptionsWindowController *optionsWindowController() const { return m_optionsWindowController; }

    // The calibration help window, kept open beside the main window.
    void howToClicked();
    CalibrationHelpWindowController *helpWindow() const { return m_helpWindow; }

    Preferences &preferences() { return *m_preferences; }
    MicroscopeCatalogue &catalogue() { return *m_catalogue; }
    PreviewWindowController *mainWindow() const { return m_mainWindow.get(); }
    VirtualMicroscope *virtualMicroscope() const { return m_virtualMicroscope.get(); }

private:
    bool anyAcceptedRealMicroscope();

    AppOptions m_options;
    std::unique_ptr<QSettingsStore> m_store;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<V4l2DeviceProvider> m_v4l2;
    std::unique_ptr<VirtualMicroscope> m_virtualMicroscope;
    std::unique_ptr<DeviceNotifier> m_hotplug;
    std::unique_ptr<SystemUvcCameraBus> m_cameraBus;
    CompositeDeviceProvider m_devices;
    std::unique_ptr<MicroscopeCatalogue> m_catalogue;
    std::unique_ptr<PreviewWindowController> m_mainWindow;
    QPointer<OptionsWindowController> m_optionsWindowController;
    QPointer<CalibrationHelpWindowController> m_helpWindow;
};

} // namespace lumavue
