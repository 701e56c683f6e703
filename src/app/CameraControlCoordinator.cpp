/*
 * Ties the camera controls to the device that is open. deviceDidOpen() makes a controller,
 * restores the remembered values and hands it to an open panel; changes made in the panel come
 * back through controlDidChange() and are remembered under m_identity. That identity is not
 * cleared on close, so it counts only while m_controller is set, which both panel handlers check
 * first.
 */
#include "app/CameraControlCoordinator.h"

#include "camera/ui/ControlPanelWindowController.h"
#include "core/Log.h"

#include <QWidget>

namespace lumavue {

namespace {

std::string describe(const UVCController *c)
{
    if (!c)
        return "(null)";
    char text[160];
    std::snprintf(text, sizeof text, "<UVCController locationID 0x%08x interface %u terminal %d unit %d%s>",
                  c->deviceLocationID(), unsigned(c->interfaceNumber()), c->inputTerminalID(), c->processingUnitID(),
                  c->hasInterface() ? "" : " unreachable");
    return text;
}

} // namespace

CameraControlCoordinator::CameraControlCoordinator(QWidget &mainWindow, KeyValueStore &store)
    : QObject(&mainWindow), m_mainWindow(mainWindow), m_memory(store)
{
}

CameraControlCoordinator::~CameraControlCoordinator() = default;

void CameraControlCoordinator::deviceDidOpen(std::optional<uint32_t> locationID, uint16_t vendorID, uint16_t productID)
{
    // The old controller goes first, so a device without a location ID, or a missing bus, leaves
    // none instead of the previous camera's.
    m_controller.reset();
    if (locationID && m_bus)
        m_controller = UVCController::initWithLocationID(*locationID, *m_bus);
    if (m_controller) {
        // Done before reapply(), so that the values remembered for this microscope are written
        // last.
        m_controller->setPowerLine(0);
        m_identity = {vendorID, productID, m_controller->serialNumber(), *locationID};
        const int restored = m_memory.reapply(m_identity, *m_controller);
        if (restored > 0)
            qCInfo(lcCamera, "Restored %d remembered camera settings", restored);
    }
    qCInfo(lcCapture, "uvcController....%s", describe(m_controller.get()).c_str());
    // The panel is told even when there is no controller, so it cannot go on driving the previous
    // one.
    if (m_panel)
        m_panel->setUvcController(m_controller);
    emit controllerChanged();
}

void CameraControlCoordinator::deviceDidClose()
{
    // With nothing to close, no signal is sent, so a repeated close is harmless to listeners.
    if (!m_controller)
        return;
    m_controller.reset();
    if (m_panel)
        m_panel->setUvcController(nullptr);
    emit controllerChanged();
}

void CameraControlCoordinator::ctrlPanelDidClick()
{
    if (!m_controller)
        return;
    if (!m_panel) {
        m_panel = new ControlPanelWindowController(&m_mainWindow);
        m_panel->setUvcController(m_controller);
        connect(m_panel, &ControlPanelWindowController::controlChanged, this,
                &CameraControlCoordinator::controlDidChange);
        connect(m_panel, &ControlPanelWindowController::defaultsRestored, this,
                &CameraControlCoordinator::defaultsDidRestore);
        m_panel->setParent(&m_mainWindow);
    }
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void CameraControlCoordinator::controlDidChange(int paramID, qint64 value)
{
    // The range is checked before the cast, because the panel sends a plain integer.
    if (m_controller && paramID >= 0 && paramID < kUVCParamCount)
        m_memory.remember(m_identity, UVCParamID(paramID), value);
}

void CameraControlCoordinator::defaultsDidRestore()
{
    if (m_controller)
        m_memory.forget(m_identity);
}

} // namespace lumavue
