#pragma once

#include "devices/CaptureDevice.h"
#include "devices/MicroscopeInfo.h"
#include "devices/ui/MicroscopeWindowController.h"
#include "preview/view/PreviewView.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QSlider;
class QTimer;

namespace lumavue {

class CalibrationCoordinator;
class CameraControlCoordinator;
class UVCCameraBus;
class CaptureStatus;
class DeviceNotifier;
class FileFlows;
class PanelViewController;
class Preferences;
class PreviewContainerView;
class VirtualMicroscope;
class WindowCommands;
class FocusAidController;
class TimeLapseWindowController;
class MeasurementExportFlow;

// The main window: side panel on the left, the preview area on the right with its pan sliders
// and status text; runs at most one capture at a time and follows device arrival and removal.
class PreviewWindowController : public QMainWindow, public PreviewViewLocationDelegate, public MicroscopeWindowDelegate {
    Q_OBJECT
public:
    PreviewWindowController(Preferences &preferences, MicroscopeCatalogue &catalogue, CaptureDeviceProvider &devices,
                            VirtualMicroscope *virtualMicroscope = nullptr);
    ~PreviewWindowController() override;

    // Builds the view tree and starts the timer; the first capture starts at the first tick.
    void windowDidLoad();

    // Capture session.
    void startCaptureSession(const MicroscopePtr &microscope, const ResolutionPtr &resolution) override;
    void stopCaptureSession();
    // The open device's format for the current microscope's current resolution.
    std::optional<DeviceFormat> matchDeviceFormat() const;
    void configDeviceWithCurrResolution();
    // A capture device is open and the calibrate dialog is not: the commands that act on the
    // running picture may run.
    bool isCapturing() const;
    bool hasCaptureDevice() const { return m_capDevice != nullptr; }
    // Re-evaluates the enabled commands after the capture condition changed.
    void updateCaptureActions();

    // Device notifications (main thread).
    void onMicroscopesInitialized();
    void onMicroscopeConnected();
    void onMicroscopeDisconnected();
    void addDeviceNotifier(DeviceNotifier *notifier);

    // Slider wiring.
    void horizontalSliderFrameDidChange();
    void verticalSliderFrameDidChange();
    void horizontalSliderAct();
    void verticalSliderAct();

    // PreviewViewLocationDelegate
    void previewViewFrameDidChange() override;
    void previewViewLocationDidChange(QPointF point) override;
    void previewViewZoomDidChange() override;
    void previewViewZoomPosDidChange() override;

    // The microscope command: the selection dialog, or an alert when none is connected.
    void microscopeDidClick();
    MicroscopeWindowController *microscopeWndController() const { return m_microscopeWndController; }
    // The options dialog belongs to the application; it says how to open it.
    void setPreferencesHandler(std::function<void()> handler) { m_preferencesHandler = std::move(handler); }
    void preferencesClicked();

    // The settings' colours and label font reach the figures.
    void applyOverlayStyle();

    void timerAct();
    void windowDidResize();
    void preferencesDidChange();

    MicroscopeCatalogue &catalogue() { return m_catalogue; }
    Preferences &preferences() { return m_preferences; }
    WindowCommands *commands() const { return m_commands; }
    FileFlows *fileFlows() const { return m_fileFlows; }
    FocusAidController *focusAid() const { return m_focusAid; }
    TimeLapseWindowController *timeLapseWndController() const { return m_timeLapseWndController; }
    MeasurementExportFlow *measurementExport() const { return m_measurementExport; }
    CalibrationCoordinator *calibration() const { return m_calibration; }
    CameraControlCoordinator *cameraControl() const { return m_cameraControl; }
    // Where the open device's camera controller is made (not owned; null: no camera control).
    void setCameraBus(UVCCameraBus *bus);
    PanelViewController *panelViewController() const { return m_panelViewController; }
    PreviewView *previewView() const { return m_previewView; }
    QLabel *fpsText() const { return m_fpsText; }
    QLabel *calibrationStatus() const { return m_calibrationStatus; }
    QSlider *horizontalSlider() const { return m_horizontalSlider; }
    QSlider *verticalSlider() const { return m_verticalSlider; }
    PreviewContainerView *containerView() const { return m_containerView; }
    int timerCount() const { return m_timerCount; }
    bool wndExposed() const { return m_wndExposed.load(); }
    // Frames handed to the preview view since start (counted on the capture thread).
    uint64_t framesDelivered() const { return m_framesDelivered.load(); }
    // What the user is told about the camera; shown on the picture and in the status text.
    CaptureStatus *captureStatus() const { return m_captureStatus; }
    QLabel *pictureMessage() const { return m_pictureMessage; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setupPreviewView();
    // Time-lapse and measurement export in the File menu.
    void setupExtraFileMenuItems();
    void setupPanelView();
    void setupStackView();
    void windowWillClose();
    void placeCalibrationStatus();
    void windowDidChangeOcclusionState();
    void captureOutput(const VideoFramePtr &frame);
    bool startStreaming(std::string *error);
    void restartStream();
    void captureDidFail(const MicroscopePtr &microscope, const ResolutionPtr &resolution, const QString &error);
    void retryFailedCapture();
    void showCaptureMessage(const QString &message);
    void layoutPictureMessage();
    void stopPreview();
    void setSliderValuesFromLocation(QPointF point);

    Preferences &m_preferences;
    MicroscopeCatalogue &m_catalogue;
    CaptureDeviceProvider &m_devices;
    VirtualMicroscope *m_virtualMicroscope;

    QWidget *m_stackView = nullptr;
    PanelViewController *m_panelViewController = nullptr;
    QWidget *m_panelView = nullptr;
    PreviewContainerView *m_containerView = nullptr;
    PreviewView *m_previewView = nullptr;
    QSlider *m_horizontalSlider = nullptr;
    QSlider *m_verticalSlider = nullptr;
    QLabel *m_fpsText = nullptr;
    QLabel *m_calibrationStatus = nullptr;
    QLabel *m_pictureMessage = nullptr;
    CaptureStatus *m_captureStatus = nullptr;
    // The capture to try once more after it failed.
    std::weak_ptr<MicroscopeInfo> m_retryMicroscope;
    ResolutionPtr m_retryResolution;
    // Moves on with every capture start, so that reports posted by an older stream are ignored.
    uint64_t m_session = 0;
    // The last picture stays under "Microscope disconnected" until the next capture starts.
    bool m_showsLastPicture = false;
    QTimer *m_timer = nullptr;
    int m_timerCount = 0;
    QElapsedTimer m_running; // since the window was made, for the drawn-frames log line
    CalibrationCoordinator *m_calibration = nullptr;
    WindowCommands *m_commands = nullptr;
    FileFlows *m_fileFlows = nullptr;
    MicroscopeWindowController *m_microscopeWndController = nullptr;
    std::function<void()> m_preferencesHandler;
    CameraControlCoordinator *m_cameraControl = nullptr;
    FocusAidController *m_focusAid = nullptr;
    TimeLapseWindowController *m_timeLapseWndController = nullptr;
    MeasurementExportFlow *m_measurementExport = nullptr;
    QList<QMetaObject::Connection> m_deviceObservers;

    // Capture session: the open device streams on its own capture thread.
    std::unique_ptr<CaptureDevice> m_capDevice;
    // Written on the main thread, read on the capture thread for every frame.
    std::atomic<bool> m_wndExposed{true};
    std::atomic<uint64_t> m_framesDelivered{0};
    // Every decoded frame, shown or not (a hidden window still has a live camera).
    std::atomic<uint64_t> m_framesArrived{0};
    bool m_closed = false;
};

} // namespace lumavue
