/*
 * Runs the main window and its single capture session. The constructor makes the helpers that need
 * no widgets; windowDidLoad() builds the views and must run before a capture can start, as the
 * session code uses the preview and panel pointers unchecked. Frames go straight from the device's
 * capture thread through captureOutput() to the preview view, while other stream reports are
 * posted to the main thread and checked against the session number. Failures pass through
 * captureDidFail() to the capture status object, whose signals come back as a stream restart or
 * one more try. Pan sliders and preview view keep each other in step through the location
 * delegate.
 */
#include "app/PreviewWindowController.h"

#include "app/CalibrationCoordinator.h"
#include "app/AppResources.h"
#include "app/CameraControlCoordinator.h"
#include "app/CaptureStatus.h"
#include "app/CaptureMatching.h"
#include "app/FocusAidController.h"
#include "app/TimeLapseWindowController.h"
#include "app/MeasurementExportFlow.h"
#include "app/FileFlows.h"
#include "app/PanelViewController.h"
#include "app/PreviewContainerView.h"
#include "app/WindowCommands.h"
#include "core/FourCC.h"
#include "core/Log.h"
#include "core/UsbIdentity.h"
#include "devices/DeviceNotifier.h"
#include "measure/qt/LabelFont.h"
#include "platform/virtual/VirtualMicroscope.h"
#include "settings/Preferences.h"
#include "settings/PreferencesNotifier.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMenuBar>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace lumavue {

// The order of creation matters: the window commands take the calibration coordinator by
// reference, so it has to exist first. The views are still null here, so nothing in this
// constructor may touch them.
PreviewWindowController::PreviewWindowController(Preferences &preferences, MicroscopeCatalogue &catalogue,
                                                 CaptureDeviceProvider &devices, VirtualMicroscope *virtualMicroscope)
    : m_preferences(preferences)
    , m_catalogue(catalogue)
    , m_devices(devices)
    , m_virtualMicroscope(virtualMicroscope)
{
    setObjectName(QStringLiteral("PreviewWindowController"));
    setWindowTitle(QStringLiteral("Lumavue"));
    m_calibration = new CalibrationCoordinator(*this, m_preferences);
    // The status object gets a function, not a number, so it can read the current count whenever
    // it wants. It is the count of arrived frames, which goes on rising while the window is
    // hidden; the delivered count would stand still then and look like a dead camera.
    m_captureStatus = new CaptureStatus([this] { return m_framesArrived.load(); }, this);
    connect(m_captureStatus, &CaptureStatus::messageChanged, this, &PreviewWindowController::showCaptureMessage);
    connect(m_captureStatus, &CaptureStatus::streamRestartRequested, this, &PreviewWindowController::restartStream);
    connect(m_captureStatus, &CaptureStatus::captureRetryRequested, this,
            &PreviewWindowController::retryFailedCapture);
    m_commands = new WindowCommands(*this, *m_calibration, m_virtualMicroscope);
    m_fileFlows = new FileFlows(*this, m_preferences);
    // Goes through preferencesClicked() at call time, so the handler may be set after this window
    // is constructed.
    m_fileFlows->setPreferencesOpener([this] { preferencesClicked(); });
    m_cameraControl = new CameraControlCoordinator(*this, m_preferences.store());
    connect(m_cameraControl, &CameraControlCoordinator::controllerChanged, this,
            [this] { m_commands->updateCaptureActions(); });
}

void PreviewWindowController::setCameraBus(UVCCameraBus *bus)
{
    m_cameraControl->setCameraBus(bus);
}

// A window that was closed has already been through windowWillClose(); only one that never got
// that far is shut down here.
PreviewWindowController::~PreviewWindowController()
{
    // The capture thread calls into the preview view: stop it before any widget goes away.
    if (!m_closed)
        windowWillClose();
}

// The steps depend on each other. The panel is given the preview view, the stack view lays out
// both, and the extra File entries need the menu that setupMenuItems() makes. The fileDidSave
// connection needs the panel controller, so it comes after all of them.
void PreviewWindowController::windowDidLoad()
{
    m_commands->setupToolbar();
    setupPreviewView();
    setupPanelView();
    setupStackView();
    m_commands->setupMenuItems(menuBar());
    setupExtraFileMenuItems();
    m_commands->finishMenus(menuBar());
    connect(m_fileFlows, &FileFlows::fileDidSave, m_panelViewController, &PanelViewController::fileDidSave);
    connect(&PreferencesNotifier::instance(), &PreferencesNotifier::preferencesDidChange, this,
            &PreviewWindowController::preferencesDidChange);

    // Fill the screen's usable area (also where no window manager maximises for us).
    resize(880, 660);
    if (const QScreen *s = screen())
        setGeometry(s->availableGeometry());
    showMaximized();

    // Occlusion: a minimised or unexposed window gets no frames.
    winId();
    // A widget has no window handle until its native window exists, which the winId() call brings
    // about. Without the filter, expose events would not reach eventFilter() and a covered window
    // would go on receiving frames.
    if (QWindow *w = windowHandle())
        w->installEventFilter(this);

    // A count of zero marks the next tick as the first one, and that tick starts the first
    // capture. With the interval below this happens about 1.5 seconds after loading.
    m_timerCount = 0;
    m_running.start();
    m_timer = new QTimer(this);
    m_timer->setInterval(1500);
    connect(m_timer, &QTimer::timeout, this, &PreviewWindowController::timerAct);
    m_timer->start();
}

// The connections are kept so that windowWillClose() can cut them while the window object still
// exists.
void PreviewWindowController::addDeviceNotifier(DeviceNotifier *notifier)
{
    m_deviceObservers << connect(notifier, &DeviceNotifier::deviceConnected, this,
                                 &PreviewWindowController::onMicroscopeConnected);
    m_deviceObservers << connect(notifier, &DeviceNotifier::deviceDisconnected, this,
                                 &PreviewWindowController::onMicroscopeDisconnected);
}

// Builds the picture area. The overlays are children of the container, not of the preview view, so
// each goes through placeAbovePicture() to be seen over the picture.
void PreviewWindowController::setupPreviewView()
{
    m_containerView = new PreviewContainerView;
    m_containerView->setObjectName(QStringLiteral("containerView"));
    m_previewView = new PreviewView(m_containerView);
    m_previewView->setGeometry(0, 0, 100, 100);
    m_previewView->setLocationDelegate(this);
    m_calibration->setPreviewView(m_previewView);
    m_calibration->captureDidStart();
    applyOverlayStyle();

    m_horizontalSlider = new QSlider(Qt::Horizontal, m_containerView);
    m_verticalSlider = new QSlider(Qt::Vertical, m_containerView);
    // Both sliders start hidden with an empty range. They appear once previewViewFrameDidChange()
    // finds the picture larger than the container in their direction.
    for (QSlider *s : {m_horizontalSlider, m_verticalSlider}) {
        PreviewView::placeAbovePicture(s);
        s->setGeometry(0, 0, 0, 0);
        s->setTickPosition(QSlider::TicksBelow);
        s->setRange(0, 0);
        s->hide();
    }
    m_horizontalSlider->setObjectName(QStringLiteral("horizontalSlider"));
    m_verticalSlider->setObjectName(QStringLiteral("verticalSlider"));
    connect(m_horizontalSlider, &QSlider::valueChanged, this, &PreviewWindowController::horizontalSliderAct);
    connect(m_verticalSlider, &QSlider::valueChanged, this, &PreviewWindowController::verticalSliderAct);

    m_fpsText = new QLabel(QString(), m_containerView);
    m_fpsText->setObjectName(QStringLiteral("fpsText"));
    m_fpsText->setStyleSheet(QStringLiteral("color: #f0f0f0;"));
    m_fpsText->setGeometry(15, 18, 150, 19);
    m_fpsText->setAccessibleName(QStringLiteral("Status"));
    PreviewView::placeAbovePicture(m_fpsText);

    // A failure of the camera, written over the picture itself.
    m_pictureMessage = new QLabel(QString(), m_containerView);
    m_pictureMessage->setObjectName(QStringLiteral("pictureMessage"));
    m_pictureMessage->setAccessibleName(QStringLiteral("Camera status"));
    m_pictureMessage->setAlignment(Qt::AlignCenter);
    m_pictureMessage->setWordWrap(true);
    PreviewView::placeAbovePicture(m_pictureMessage);
    m_pictureMessage->setStyleSheet(QStringLiteral(
        "color: #ffffff; background-color: rgba(0, 0, 0, 170); border-radius: 8px; padding: 14px; font-size: 16px;"));
    m_pictureMessage->hide();

    // Calibration notices (a calibration made at another picture size, a refused command).
    m_calibrationStatus = new QLabel(QString(), m_containerView);
    m_calibrationStatus->setObjectName(QStringLiteral("calibrationStatus"));
    m_calibrationStatus->setStyleSheet(QStringLiteral("color: #ffd24a; background: rgba(0, 0, 0, 150); padding: 3px;"));
    PreviewView::placeAbovePicture(m_calibrationStatus);
    m_calibrationStatus->hide();
    // An empty text hides the label. It is placed again on every change because its height, and so
    // its distance from the bottom edge, depends on the text.
    connect(m_calibration, &CalibrationCoordinator::statusTextChanged, this, [this](const QString &text) {
        m_calibrationStatus->setText(text);
        m_calibrationStatus->setVisible(!text.isEmpty());
        placeCalibrationStatus();
    });

    connect(m_containerView, &PreviewContainerView::resized, this, &PreviewWindowController::windowDidResize);

    m_focusAid = new FocusAidController(*m_previewView, *m_containerView, m_preferences, this);
    // The sharpest picture becomes a normal photo, asking for a folder first if none is set.
    m_focusAid->setPhotoSaver([this](const QImage &picture) {
        return m_fileFlows && m_fileFlows->getPathAndSavePicture(picture);
    });
}

void PreviewWindowController::setupPanelView()
{
    m_panelViewController = new PanelViewController(this);
    m_panelViewController->setPreviewWindowController(this);
    m_panelViewController->setPreviewView(m_previewView);
    m_panelView = m_panelViewController->view();
    m_panelView->setAutoFillBackground(true);
    QPalette pal = m_panelView->palette();
    pal.setColor(QPalette::Window, QColor::fromRgbF(0.13f, 0.10f, 0.18f, 0.8f));
    m_panelView->setPalette(pal);
}

// Needs the panel and the container to exist already. Adding them to the layout makes them
// children of the stack view, and setCentralWidget() hands that to the window, so Qt deletes the
// whole tree.
void PreviewWindowController::setupStackView()
{
    m_stackView = new QWidget;
    m_stackView->setObjectName(QStringLiteral("stackView"));
    m_stackView->resize(880, 660);
    // The window background behind the picture; menus keep the desktop's colours.
    QPalette pal = m_stackView->palette();
    pal.setColor(QPalette::Window, QColor::fromRgbF(0.1f, 0.1f, 0.1f, 1.0f));
    m_stackView->setPalette(pal);
    m_stackView->setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(m_stackView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_panelView);
    // The container alone has a stretch factor and the panel a fixed width, so the picture gets
    // all remaining width: at 880 pixels the panel takes 250 and the container 630.
    layout->addWidget(m_containerView, 1);
    m_panelView->setFixedWidth(250);
    setCentralWidget(m_stackView);
    activateWindow();
    raise();
}

bool PreviewWindowController::isCapturing() const
{
    return m_capDevice != nullptr && !m_calibration->isCalibrateDialogOpen();
}

void PreviewWindowController::updateCaptureActions() { m_commands->updateCaptureActions(); }

// Needs the preview view, so it may not be called before setupPreviewView() has made it. The size
// is passed in the style and again through the font, so both come from the same setting.
void PreviewWindowController::applyOverlayStyle()
{
    auto rgb = [](const RGBColor &c) { return RgbColor{c.red, c.green, c.blue}; };
    OverlayStyle style;
    style.lineColor = rgb(m_preferences.lineColor);
    style.textColor = rgb(m_preferences.textColor);
    style.gridColor = rgb(m_preferences.gridColor);
    style.textSize = m_preferences.textSize;
    m_previewView->setOverlayStyle(style, labelFont(m_preferences.textSize));
}

// ---- timer and first capture ----

void PreviewWindowController::timerAct()
{
    // The first tick posts the start instead of calling it, so the status update below is finished
    // before a device is opened. Raising the count right after keeps later ticks from posting it
    // again.
    if (m_timerCount < 1)
        QMetaObject::invokeMethod(this, &PreviewWindowController::onMicroscopesInitialized, Qt::QueuedConnection);
    m_timerCount += 1;
    // What the screen really got, next to the camera's rate in the status text: with --verbose
    // a user (or a benchmark) sees whether the preview keeps up with the camera.
    qCDebug(lcPreview, "Preview: %d frames drawn in %.3f s", m_previewView->drawnFrameCount(),
            double(m_running.nsecsElapsed()) / 1e9);

    MicroscopePtr current = m_catalogue.currentMicroscope();
    if (!m_captureStatus->message().isEmpty()) {
        m_fpsText->setText(m_captureStatus->message()); // a failure outranks the frame rate
    } else if (current && current->strange == 1 && current->currResolution) {
        // The rate is rounded to a whole number, so 29.97 is shown as 30. The size is that of the
        // resolution in use, which can differ from the requested one after
        // configDeviceWithCurrResolution().
        m_fpsText->setText(QStringLiteral("%1x%2  fps:%3")
                               .arg(current->currResolution->width)
                               .arg(current->currResolution->height)
                               .arg(std::lround(m_previewView->videoFrameRate())));
    } else {
        m_fpsText->setText(QString());
    }
}

void PreviewWindowController::onMicroscopesInitialized()
{
    // The remembered microscope wins wherever it stands in the list; the first one is used only if
    // the remembered one is not listed. The return sits outside the resolution test, so a
    // remembered microscope without a matching resolution starts nothing, and the first one is not
    // tried in its place.
    const std::string remembered = m_preferences.uniqueID.toStdString();
    for (const MicroscopePtr &m : m_catalogue.microscopes()) {
        if (m->uniqueID == remembered) {
            if (ResolutionPtr r = matchResolution(*m, m_preferences.resolution))
                startCaptureSession(m, r);
            return;
        }
    }
    if (m_catalogue.microscopes().empty()) {
        m_captureStatus->noMicroscopeFound();
        m_panelViewController->refresh();
        return;
    }
    MicroscopePtr first = m_catalogue.microscopes().front();
    if (ResolutionPtr r = matchResolution(*first, m_preferences.resolution))
        startCaptureSession(first, r);
}

void PreviewWindowController::onMicroscopeConnected()
{
    m_commands->updateVirtualMicroscopeMenu();
    // The catalogue gives null when it finds nothing new, so a repeated notification ends here,
    // after the menu update.
    MicroscopePtr added = m_catalogue.onMicroscopeConnected();
    if (!added)
        return;
    qCInfo(lcApp, "Microscope connected: %s", added->name.c_str());
    if (m_microscopeWndController)
        m_microscopeWndController->refreshMicroscopes();
    // A running capture is never switched to the new microscope.
    if (!m_capDevice) {
        if (ResolutionPtr r = matchResolution(*added, m_preferences.resolution))
            startCaptureSession(added, r);
    }
}

void PreviewWindowController::onMicroscopeDisconnected()
{
    m_commands->updateVirtualMicroscopeMenu();
    MicroscopePtr removed = m_catalogue.onMicroscopeDisconnected();
    if (!removed)
        return;
    qCInfo(lcApp, "Microscope disconnected: %s", removed->name.c_str());
    if (m_microscopeWndController)
        m_microscopeWndController->refreshMicroscopes();
    MicroscopePtr current = m_catalogue.currentMicroscope();
    // Compared by unique ID, so removing another microscope leaves the running capture alone.
    if (current && current->uniqueID == removed->uniqueID) {
        // Unlike captureDidFail(), this does not call stopPreview(), which is what leaves the
        // picture standing. The flag set below makes the next start clear it, since by then there
        // is no current microscope to trigger that.
        stopCaptureSession();
        // The last picture stays, under the message, until another capture starts.
        m_showsLastPicture = true;
        m_captureStatus->microscopeDidDisconnect();
        m_panelViewController->refresh();
    }
}

// ---- capture session ----

void PreviewWindowController::startCaptureSession(const MicroscopePtr &microscope, const ResolutionPtr &resolution)
{
    // Checked before anything is stopped, so a call with a missing argument leaves a running
    // capture as it is.
    if (!microscope || !resolution)
        return;
    if (m_catalogue.currentMicroscope() || m_showsLastPicture) {
        stopCaptureSession();
        stopPreview();
        m_showsLastPicture = false;
    }
    // Raised before the new stream starts, because startStreaming() copies the number into its
    // callbacks.
    ++m_session;

    // Both must be set before configDeviceWithCurrResolution(), which finds the microscope and its
    // resolution through the catalogue and not through arguments.
    m_catalogue.setCurrentMicroscope(microscope);
    microscope->currResolution = resolution;

    // Sizes left from the previous capture are cleared first. Only an interpolated resolution then
    // sets the fake size, so for others it stays 0.
    m_previewView->setOriginWidth(0);
    m_previewView->setOriginHeight(0);
    m_previewView->setFakeWidth(0);
    m_previewView->setFakeHeight(0);
    if (resolution->interpolated) {
        m_previewView->setFakeWidth(resolution->width);
        m_previewView->setFakeHeight(resolution->height);
    }

    // Counts the window as visible until the next expose or state event says otherwise, so
    // captureOutput() lets the first frames through.
    m_wndExposed = true;

    std::string error;
    m_capDevice = m_devices.openDevice(microscope->uniqueID, &error);
    if (!m_capDevice) {
        qCWarning(lcCapture, "Could not create video device input: %s", error.c_str());
        captureDidFail(microscope, resolution, QString::fromStdString(error));
        return;
    }
    // Has to come before streaming starts. A format that cannot be set is only logged, and the
    // stream is then started with whatever format the device has.
    configDeviceWithCurrResolution();

    if (!startStreaming(&error)) {
        qCWarning(lcCapture, "Could not add video device input to the session");
        qCWarning(lcCapture, "%s", error.c_str());
        captureDidFail(microscope, resolution, QString::fromStdString(error));
        return;
    }
    m_captureStatus->captureDidStart();

    updateCaptureActions();
    // Starting a capture always clears the figures and the calibration in use.
    m_previewView->changeScale(0);
    m_calibration->captureDidStart();
    m_previewView->removeAllShapes();

    // Saved only once the stream is running, so a microscope that fails to start does not replace
    // the remembered one. The resolution is read back from the microscope and not from the
    // argument, because configuring may have fallen back to the default.
    m_preferences.uniqueID = QString::fromStdString(microscope->uniqueID);
    m_preferences.resolution.type = microscope->currResolution->type;
    m_preferences.resolution.width = microscope->currResolution->width;
    m_preferences.resolution.height = microscope->currResolution->height;
    m_preferences.save();

    // Camera control needs the USB location, which the unique ID carries.
    m_cameraControl->deviceDidOpen(locationIDFromUniqueID(m_capDevice->uniqueID()), uint16_t(microscope->vid),
                                   uint16_t(microscope->pid));

    m_panelViewController->refresh();
}

// Frames and reports take different routes: onFrame works directly on the capture thread, while
// the end of the stream and unreadable pictures go through onMain. Posting also matters for
// lifetime: handling a failure destroys the device, which must not happen inside one of its own
// callbacks.
bool PreviewWindowController::startStreaming(std::string *error)
{
    // The device's callbacks run on its capture thread; what they report is handled on the
    // main thread, and only while the session that started them lasts.
    const uint64_t session = m_session;
    auto onMain = [this, session](auto f) {
        QMetaObject::invokeMethod(
            this,
            [this, session, f] {
                // Both tests are needed. If session 4 posts a report and session 5 starts before
                // it is handled, 4 no longer equals 5 and the report is dropped.
                // stopCaptureSession() does not raise the number, but it leaves no device, and the
                // second test catches that.
                if (session == m_session && m_capDevice)
                    f();
            },
            Qt::QueuedConnection);
    };
    // Not posted, so nothing reached from here may touch widgets other than through calls made for
    // the capture thread.
    auto onFrame = [this](const VideoFramePtr &frame) { captureOutput(frame); };
    auto onEnd = [this, onMain](StreamEnd reason, const std::string &message) {
        onMain([this, reason, message] {
            qCWarning(lcCapture, "Capture stream ended: %s", message.c_str());
            if (reason == StreamEnd::DeviceGone) {
                // The hot-plug monitor normally reports the removal too; re-scanning twice is harmless.
                onMicroscopeDisconnected();
            } else if (MicroscopePtr current = m_catalogue.currentMicroscope()) {
                captureDidFail(current, current->currResolution, QString::fromStdString(message));
            }
        });
    };
    m_capDevice->setProblemCallback([onMain, this](const std::string &what) {
        onMain([this, what] { m_captureStatus->picturesAreUnreadable(QString::fromStdString(what)); });
    });
    return m_capDevice->startStreaming(onFrame, onEnd, error);
}

// Renews only the stream and keeps the device open with its format. Figures, calibration and saved
// preferences are not touched, as they would be by startCaptureSession().
void PreviewWindowController::restartStream()
{
    if (!m_capDevice)
        return;
    m_capDevice->stopStreaming();
    ++m_session; // whatever the stopped stream still posts is stale
    std::string error;
    if (!startStreaming(&error)) {
        if (MicroscopePtr current = m_catalogue.currentMicroscope())
            captureDidFail(current, current->currResolution, QString::fromStdString(error));
    }
}

// The microscope and resolution come as arguments because stopping the session clears the current
// microscope, from which they could no longer be read.
void PreviewWindowController::captureDidFail(const MicroscopePtr &microscope, const ResolutionPtr &resolution,
                                             const QString &error)
{
    // The session is closed, so nothing counts as capturing; one retry may follow.
    stopCaptureSession();
    stopPreview();
    // Stored before the status object hears of the failure, since its retry request leads to
    // retryFailedCapture(), which reads both. The weak pointer keeps no removed microscope alive.
    m_retryMicroscope = microscope;
    m_retryResolution = resolution;
    m_captureStatus->captureDidFail(error);
    m_panelViewController->refresh();
}

void PreviewWindowController::retryFailedCapture()
{
    MicroscopePtr microscope = m_retryMicroscope.lock();
    // An open device means that another capture has started since the failure, and that one is not
    // interrupted.
    if (!microscope || m_capDevice)
        return;
    // Only if it is still listed: an unplugged microscope is started by its arrival.
    for (const MicroscopePtr &m : m_catalogue.microscopes()) {
        // Compares the objects themselves, not their IDs, so a microscope that came back as a new
        // entry does not match.
        if (m == microscope) {
            qCInfo(lcCapture, "Trying the microscope once more");
            startCaptureSession(microscope, m_retryResolution);
            return;
        }
    }
}

// Shows the message at once in both labels, without waiting for the next timer tick, which would
// only update the status text. An empty message hides the picture label and gives the status text
// back its starting size.
void PreviewWindowController::showCaptureMessage(const QString &message)
{
    m_pictureMessage->setText(message);
    m_pictureMessage->setVisible(!message.isEmpty());
    layoutPictureMessage();
    m_pictureMessage->raise();
    if (!message.isEmpty()) {
        m_fpsText->setText(message);
        m_fpsText->adjustSize();
    } else {
        m_fpsText->setText(QString());
        m_fpsText->resize(150, 19);
    }
}

void PreviewWindowController::layoutPictureMessage()
{
    if (!m_pictureMessage || !m_containerView)
        return;
    // Leaves 20 pixels on either side, within 200 to 520: a container 1000 wide gives 520, one of
    // 400 gives 360, and one of 220 gives 200 instead of 180. The width is fixed before
    // adjustSize() because the text wraps, so its height depends on it.
    const int w = std::min(520, std::max(200, m_containerView->width() - 40));
    m_pictureMessage->setFixedWidth(w);
    m_pictureMessage->adjustSize();
    m_pictureMessage->move((m_containerView->width() - w) / 2,
                           (m_containerView->height() - m_pictureMessage->height()) / 2);
}

// May be called with no device open, as after a failed open. The stream is stopped before the
// device is destroyed, and the commands are updated last because isCapturing() looks at the device
// pointer. The picture is left alone; callers that want it gone also call stopPreview().
void PreviewWindowController::stopCaptureSession()
{
    // Dialogs that act on the running picture go with it.
    m_commands->closeInputText();
    m_calibration->captureWillStop();
    if (m_capDevice && m_capDevice->isStreaming())
        m_capDevice->stopStreaming();
    m_capDevice.reset();
    m_catalogue.setCurrentMicroscope(nullptr);
    m_cameraControl->deviceDidClose();
    updateCaptureActions();
}

std::optional<DeviceFormat> PreviewWindowController::matchDeviceFormat() const
{
    MicroscopePtr m = m_catalogue.currentMicroscope();
    if (!m || !m->currResolution || !m_capDevice)
        return std::nullopt;
    // The namespace is written out because the member function of the same name hides the free
    // function here.
    return lumavue::matchDeviceFormat(m_capDevice->formats(), *m->currResolution);
}

// Tries the wanted resolution first, then the microscope's default. A zero width, height or type
// counts as no wish and goes straight to the default. Callers get no result: when nothing matches
// or the device refuses the format, that is logged and the device keeps its format.
void PreviewWindowController::configDeviceWithCurrResolution()
{
    MicroscopePtr m = m_catalogue.currentMicroscope();
    if (!m || !m_capDevice)
        return;
    std::optional<DeviceFormat> format;
    const ResolutionPtr &c = m->currResolution;
    if (c && c->width != 0 && c->height != 0 && c->type != 0)
        format = matchDeviceFormat();
    if (!format) {
        // Changes the microscope itself, so the status text and the saved preferences follow the
        // fallback too.
        m->currResolution = m->defResolution;
        format = matchDeviceFormat();
        if (!format) {
            qCWarning(lcCapture, "Can not config microscope with resolution: %dx%d",
                      m->currResolution ? m->currResolution->width : 0,
                      m->currResolution ? m->currResolution->height : 0);
            return;
        }
    }
    std::string error;
    if (!m_capDevice->setActiveFormat(*format, &error)) {
        qCWarning(lcCapture, "Could not set device format %s: %s", describeFormat(*format).c_str(), error.c_str());
        return;
    }
    qCInfo(lcCapture, "Config device OK: %s", describeFormat(m_capDevice->activeFormat()).c_str());
}

void PreviewWindowController::microscopeDidClick()
{
    // A set pointer means the dialog is already open, so a second command does nothing.
    if (m_microscopeWndController)
        return;
    if (m_catalogue.microscopes().empty()) {
        QMessageBox alert(QMessageBox::Critical, windowTitle(), AppResources::localizedString(QStringLiteral("no_microscope")),
                          QMessageBox::Ok, this);
        alert.setInformativeText(AppResources::localizedString(QStringLiteral("connect_microscope")));
        alert.exec();
        return;
    }
    MicroscopeWindowController dialog(m_catalogue, this);
    dialog.setDelegate(this);
    dialog.setParentWindow(this);
    // exec() runs its own event loop, so microscopes can come and go while the dialog is open;
    // through this pointer the device handlers refresh its list. The dialog lives on the stack, so
    // the pointer must be cleared as soon as exec() returns.
    m_microscopeWndController = &dialog;
    dialog.exec();
    m_microscopeWndController = nullptr;
}

void PreviewWindowController::preferencesClicked()
{
    if (m_preferencesHandler)
        m_preferencesHandler();
}

void PreviewWindowController::stopPreview()
{
    // The preview returns to no filter; the menu shows it.
    m_previewView->stopPreview();
    m_commands->filterDidReset();
}

// The arrival is counted before the visibility test, so a hidden window still shows that the
// camera is alive. Relaxed order is enough because the counters and the flag do not guard other
// data; at worst a frame around the change is shown or skipped.
void PreviewWindowController::captureOutput(const VideoFramePtr &frame)
{
    // Capture thread.
    m_framesArrived.fetch_add(1, std::memory_order_relaxed);
    if (!m_wndExposed.load(std::memory_order_relaxed))
        return;
    m_framesDelivered.fetch_add(1, std::memory_order_relaxed);
    m_previewView->updateVideoFrame(frame);
}

// ---- window ----

bool PreviewWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose)
        windowDidChangeOcclusionState();
    // The event is only observed and still goes on to the window.
    return QMainWindow::eventFilter(watched, event);
}

// Minimising is watched here as well as through expose events, since the visibility test depends
// on both.
void PreviewWindowController::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        windowDidChangeOcclusionState();
}

// Works out the state afresh from the window each time, so repeated or unordered events do no
// harm; the log line appears only on a real change.
void PreviewWindowController::windowDidChangeOcclusionState()
{
    const QWindow *w = windowHandle();
    const bool visible = w && w->isExposed() && !isMinimized();
    if (visible != m_wndExposed.load())
        qCDebug(lcApp, "Window %s", visible ? "exposed" : "hidden");
    m_wndExposed = visible;
}

void PreviewWindowController::windowDidResize()
{
    m_previewView->windowDidResize();
    placeCalibrationStatus();
    // The container's resized signal is connected before the focus aid is made, so this can run
    // without one.
    if (m_focusAid)
        m_focusAid->layout();
    layoutPictureMessage();
}

void PreviewWindowController::placeCalibrationStatus()
{
    m_calibrationStatus->adjustSize();
    // Keeps the label 12 pixels above the bottom: with a container 600 high and a label 24 high, y
    // is 564. In a very low container it stops at 0 and does not leave the top.
    m_calibrationStatus->move(15, std::max(0, m_containerView->height() - m_calibrationStatus->height() - 12));
    m_calibrationStatus->raise();
}

void PreviewWindowController::preferencesDidChange()
{
    applyOverlayStyle();
    m_previewView->preferencesDidChange();
    m_commands->preferencesDidChange();
}

void PreviewWindowController::keyPressEvent(QKeyEvent *event) { m_commands->keyDown(event); }

void PreviewWindowController::closeEvent(QCloseEvent *event)
{
    // Off the screen first: stopping the capture waits for the frame in hand.
    hide();
    windowWillClose();
    event->accept();
}

// Reached from closeEvent() and from the destructor; the flag makes the second call do nothing.
// The timer is null if windowDidLoad() never ran.
void PreviewWindowController::windowWillClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
        m_timer = nullptr;
    }
    if (m_capDevice && m_capDevice->isStreaming())
        m_capDevice->stopStreaming();
    stopCaptureSession();
    // With the device gone, onMicroscopeConnected() would take the window as free and start a
    // capture for the next arrival. Cutting the connections prevents that after closing.
    for (const QMetaObject::Connection &c : m_deviceObservers)
        disconnect(c);
    m_deviceObservers.clear();
}

// ---- sliders and the location delegate ----

void PreviewWindowController::horizontalSliderFrameDidChange()
{
    const int W = m_containerView ? m_containerView->width() : 0;
    const int B = m_previewView->bitmapWidth();
    // Changing the range can force the slider to a new value; unblocked, that would call
    // horizontalSliderAct() and move the picture.
    QSignalBlocker block(m_horizontalSlider);
    if (W >= B) {
        m_horizontalSlider->hide();
        m_horizontalSlider->setRange(0, 0);
    } else {
        m_horizontalSlider->setGeometry(W - 180, 10, 140, 20);
        // The range is the part of the picture that does not fit: 1530 wide in a container of 630
        // gives 0 to 900, with a tick every 100. For an excess below 9 the division gives 0, so
        // the interval is held at 1.
        m_horizontalSlider->setRange(0, B - W);
        m_horizontalSlider->setTickInterval(std::max(1, (B - W) / 9));
        m_horizontalSlider->show();
        m_horizontalSlider->raise();
    }
}

void PreviewWindowController::verticalSliderFrameDidChange()
{
    const int W = m_containerView ? m_containerView->width() : 0;
    const int H = m_containerView ? m_containerView->height() : 0;
    const int B = m_previewView->bitmapHeight();
    QSignalBlocker block(m_verticalSlider);
    if (H >= B) {
        m_verticalSlider->hide();
        m_verticalSlider->setRange(0, 0);
    } else {
        // The container's width places this slider at the right edge, while its height decides the
        // range: a picture 1050 high in 600 gives 0 to 450.
        m_verticalSlider->setGeometry(W - 30, 30, 20, 140);
        m_verticalSlider->setRange(0, B - H);
        m_verticalSlider->setTickInterval(std::max(1, (B - H) / 9));
        m_verticalSlider->show();
        m_verticalSlider->raise();
    }
}

void PreviewWindowController::setSliderValuesFromLocation(QPointF point)
{
    // Without the blockers, each value set here would come back through the slider handlers as a
    // pan to whole-number coordinates, and the fraction of the location would be lost.
    QSignalBlocker blockH(m_horizontalSlider);
    QSignalBlocker blockV(m_verticalSlider);
    m_horizontalSlider->setValue(int(point.x()));
    // The vertical slider grows upwards while picture coordinates grow downwards.
    m_verticalSlider->setValue(int(m_verticalSlider->maximum() - point.y()));
}

void PreviewWindowController::previewViewLocationDidChange(QPointF point) { setSliderValuesFromLocation(point); }

void PreviewWindowController::previewViewFrameDidChange()
{
    // The ranges must be right before the values are set, because a slider clamps its value to its
    // current range.
    horizontalSliderFrameDidChange();
    verticalSliderFrameDidChange();
    m_fpsText->raise();
    setSliderValuesFromLocation(m_previewView->viewLocation());
}

void PreviewWindowController::horizontalSliderAct()
{
    // The other coordinate comes from the view and not from its slider, which holds whole numbers
    // and counts the other way. Panning sideways therefore leaves the height exactly as it was.
    m_previewView->offsetLocationTo(float(m_horizontalSlider->value()), float(m_previewView->viewLocation().y()));
}

void PreviewWindowController::verticalSliderAct()
{
    m_previewView->offsetLocationTo(float(m_previewView->viewLocation().x()),
                                    float(m_verticalSlider->maximum() - m_verticalSlider->value()));
}

void PreviewWindowController::previewViewZoomDidChange() { m_panelViewController->zoomDidChange(); }

void PreviewWindowController::previewViewZoomPosDidChange() {}

void PreviewWindowController::setupExtraFileMenuItems()
{
    QMenu *file = m_commands->fileMenu();
    // Without a File menu neither helper is made, so timeLapseWndController() and
    // measurementExport() return null.
    if (!file)
        return;
    file->addSeparator();
    m_timeLapseWndController = new TimeLapseWindowController(*this, *m_fileFlows);
    m_timeLapseWndController->addMenuItem(file);
    m_measurementExport = new MeasurementExportFlow(*this, *m_fileFlows, m_preferences);
    m_measurementExport->addMenuItem(file);
}

} // namespace lumavue
