#pragma once

// Camera control of the main window: the UVC controller of the open device, the control panel
// that drives it, and the values remembered per microscope. The panel always follows the device
// that is open, so it never drives a camera that is gone.

#include "camera/CameraControlMemory.h"
#include "camera/UVCController.h"
#include "camera/ui/ControlPanelWindowController.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QWidget;

namespace lumavue {

class KeyValueStore;
class UVCCameraBus;

class CameraControlCoordinator : public QObject {
    Q_OBJECT
public:
    CameraControlCoordinator(QWidget &mainWindow, KeyValueStore &store);
    ~CameraControlCoordinator() override;

    // The bus on which controllers are made (not owned; null: no camera control).
    void setCameraBus(UVCCameraBus *bus) { m_bus = bus; }

    // A capture started on a device at `locationID` (nothing when its unique ID carries none):
    // creates its controller, sets the power-line control to 0 and re-applies the values the
    // user set for this microscope before.
    void deviceDidOpen(std::optional<uint32_t> locationID, uint16_t vendorID, uint16_t productID);
    // The capture stopped: the controller goes, an open panel shows no camera.
    void deviceDidClose();

    bool hasController() const { return m_controller != nullptr; }
    UVCController *uvcController() const { return m_controller.get(); }
    ControlPanelWindowController *controlPanel() const { return m_panel; }

    // Shows the panel (creating it on first use), over the main window; nothing without a
    // controller.
    void ctrlPanelDidClick();

signals:
    void controllerChanged();

private:
    void controlDidChange(int paramID, qint64 value);
    void defaultsDidRestore();

    QWidget &m_mainWindow;
    UVCCameraBus *m_bus = nullptr;
    CameraControlMemory m_memory;
    std::shared_ptr<UVCController> m_controller;
    MicroscopeIdentity m_identity;
    QPointer<ControlPanelWindowController> m_panel;
};

} // namespace lumavue
