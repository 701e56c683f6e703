#include "app/AppDelegate.h"

#include "app/PreviewWindowController.h"
#include "core/FourCC.h"
#include "core/Log.h"
#include "devices/MicroscopeInfo.h"
#include "platform/settings/QSettingsStore.h"
#include "platform/udev/UdevMonitor.h"
#include "platform/v4l2/V4l2DeviceProvider.h"
#include "platform/virtual/VirtualMicroscope.h"
#include "settings/Preferences.h"

namespace lumavue {

AppDelegate::AppDelegate(AppOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

AppDelegate::~AppDelegate()
{
    // The window stops the capture before the devices it streams from go away.
    m_mainWindow.reset();
}

bool AppDelegate::anyAcceptedRealMicroscope()
{
    for (const CaptureDeviceDescription &d : m_v4l2->devices()) {
        const auto ids = parseModelID(d.modelID);
        if (d.transportType == kTransportTypeUSB && ids && acceptedStrange(ids->first, ids->second))
            return true;
    }
    return false;
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_store = m_options.settingsFile.isEmpty() ? std::make_unique<QSettingsStore>()
                                               : std::make_unique<QSettingsStore>(m_options.settingsFile);
    qCInfo(lcApp, "Settings: %s", qUtf8Printable(m_store->fileName()));
    Preferences::registerDefaults(*m_store);
    m_preferences = std::make_unique<Preferences>(*m_store);

    // Real devices are listed first, the virtual microscope after them.
    m_v4l2 = std::make_unique<V4l2DeviceProvider>();
    m_devices.add(m_v4l2.get());
    const bool offerVirtual = m_options.virtualMode == AppOptions::VirtualMode::On
        || (m_options.virtualMode == AppOptions::VirtualMode::Auto && !anyAcceptedRealMicroscope());
    if (offerVirtual) {
        m_virtualMicroscope = std::make_unique<VirtualMicroscope>(m_options.virtualOptions);
        m_devices.add(m_virtualMicroscope.get());
        qCInfo(lcApp, "Offering the virtual microscope");
    }

    m_catalogue = std::make_unique<MicroscopeCatalogue>(m_devices);
    m_catalogue->initializeMicroscopes();

    m_mainWindow = std::make_unique<PreviewWindowController>(*m_preferences, *m_catalogue, m_devices,
                                                             m_virtualMicroscope.get());
    m_hotplug = std::make_unique<UdevMonitor>();
    m_mainWindow->addDeviceNotifier(m_hotplug.get());
    if (m_virtualMicroscope)
        m_mainWindow->addDeviceNotifier(m_virtualMicroscope->notifier());
    m_mainWindow->windowDidLoad();
}

} // namespace lumavue
