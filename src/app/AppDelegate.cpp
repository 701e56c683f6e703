/*
 * Builds the running application from the parsed options, keeps it alive until exit and opens its
 * two secondary windows on request. applicationDidFinishLaunching has to run before either
 * request, because both hand the main window it creates to the new window. Construction runs from
 * the settings store through the device providers to the main window, each step using objects made
 * earlier, and teardown starts from the windows. The secondary windows are held by QPointer, so
 * one that has been deleted reads as null and the next request builds another.
 */
#include "app/AppDelegate.h"

#include "app/PreviewWindowController.h"
#include "app/WindowCommands.h"
#include "calibration/CalibrationHelpWindowController.h"
#include "core/FourCC.h"
#include "core/Log.h"
#include "devices/MicroscopeInfo.h"
#include "platform/camera/LinuxUvcCameraBus.h"
#include "platform/settings/QSettingsStore.h"
#include "platform/udev/UdevMonitor.h"
#include "platform/v4l2/V4l2DeviceProvider.h"
#include "platform/virtual/VirtualMicroscope.h"
#include "settings/Preferences.h"
#include "settings/ui/OptionsWindowController.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

namespace lumavue {

namespace {

// Non-modal, so that a save made inside a dialog or a capture start is not held up.
void showSettingsProblem(const QString &reason)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Lumavue"),
                                QStringLiteral("Your settings could not be saved."), QMessageBox::Ok);
    box->setInformativeText(reason);
    // The box has no parent and show() returns at once, so closing it is what frees it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAccessibleName(QStringLiteral("Settings could not be saved"));
    box->button(QMessageBox::Ok)->setAccessibleName(QStringLiteral("OK"));
    box->show();
}

} // namespace

AppDelegate::AppDelegate(AppOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

AppDelegate::~AppDelegate()
{
    // The window stops the capture before the devices it streams from go away.
    delete m_helpWindow;
    // The other members follow in reverse order of declaration: the catalogue goes before the
    // provider list it was built on, and that list before the providers whose raw pointers it was
    // given.
    m_mainWindow.reset();
}

// Needs m_v4l2 to exist already. A model ID that does not parse leaves ids empty, and the && chain
// then skips the device without dereferencing it.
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
    // Defaults go into the store before Preferences is built on it.
    Preferences::registerDefaults(*m_store);
    m_preferences = std::make_unique<Preferences>(*m_store);
    m_preferences->setSaveFailureHandler([](const QString &reason) { showSettingsProblem(reason); });
    // A settings path that was refused is told at start, not only at the first save.
    if (!m_store->lastError().isEmpty())
        QTimer::singleShot(0, [reason = m_store->lastError()] { showSettingsProblem(reason); });

    // Real devices are listed first, the virtual microscope after them.
    m_v4l2 = std::make_unique<V4l2DeviceProvider>();
    m_devices.add(m_v4l2.get());
    // On offers the virtual microscope whatever is connected, and Off never does. Auto looks at
    // the real devices once, here: with one accepted microscope plugged in, offerVirtual is false
    // and m_virtualMicroscope stays null for the code below.
    const bool offerVirtual = m_options.virtualMode == AppOptions::VirtualMode::On
        || (m_options.virtualMode == AppOptions::VirtualMode::Auto && !anyAcceptedRealMicroscope());
    if (offerVirtual) {
        m_virtualMicroscope = std::make_unique<VirtualMicroscope>(m_options.virtualOptions);
        m_devices.add(m_virtualMicroscope.get());
        qCInfo(lcApp, "Offering the virtual microscope");
    }

    // Built only after the provider list is complete.
    m_catalogue = std::make_unique<MicroscopeCatalogue>(m_devices);
    m_catalogue->initializeMicroscopes();

    m_mainWindow = std::make_unique<PreviewWindowController>(*m_preferences, *m_catalogue, m_devices,
                                                             m_virtualMicroscope.get());
    m_cameraBus = std::make_unique<SystemUvcCameraBus>(m_virtualMicroscope.get());
    m_mainWindow->setCameraBus(&m_cameraBus->bus());
    m_hotplug = std::make_unique<UdevMonitor>();
    m_mainWindow->addDeviceNotifier(m_hotplug.get());
    if (m_virtualMicroscope)
        m_mainWindow->addDeviceNotifier(m_virtualMicroscope->notifier());
    m_mainWindow->setPreferencesHandler([this] { preferencesClicked(); });
    connect(m_mainWindow->commands(), &WindowCommands::howToClicked, this, &AppDelegate::howToClicked);
    // Comes last, once the camera bus, device notifiers and handlers are attached.
    m_mainWindow->windowDidLoad();
}

void AppDelegate::preferencesClicked()
{
    if (m_optionsWindowController) {
        m_optionsWindowController->show();
        m_optionsWindowController->raise();
        m_optionsWindowController->activateWindow();
        return;
    }
    auto *dialog = new OptionsWindowController(*m_preferences, m_mainWindow.get());
    // A plain close only hides the dialog, so the QPointer stays set and the branch above shows
    // the same object again.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // OK and Cancel drop the dialog; closing it otherwise keeps it for the next opening.
    connect(dialog, &OptionsWindowController::dialogDidEnd, this, [this, dialog] {
        if (m_optionsWindowController == dialog)
            m_optionsWindowController = nullptr;
        // The dialog is still emitting dialogDidEnd here, so its deletion waits for the event
        // loop.
        dialog->deleteLater();
    });
    m_optionsWindowController = dialog;
    dialog->setParentWindow(m_mainWindow.get());
    dialog->show();
}

void AppDelegate::howToClicked()
{
    if (!m_helpWindow) {
        m_helpWindow = new CalibrationHelpWindowController(m_mainWindow.get());
        // Unlike the options dialog, this window is destroyed on closing, which clears
        // m_helpWindow and makes the next call create a new one.
        m_helpWindow->setAttribute(Qt::WA_DeleteOnClose);
        m_helpWindow->setParentWindow(m_mainWindow.get());
    }
    m_helpWindow->show();
    m_helpWindow->raise();
    m_helpWindow->activateWindow();
}

} // namespace lumavue
