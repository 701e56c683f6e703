#include "app/WindowCommands.h"

#include "app/CalibrationCoordinator.h"
#include "app/CameraControlCoordinator.h"
#include "app/FileFlows.h"
#include "app/PreviewWindowController.h"
#include "devices/MicroscopeInfo.h"
#include "measure/ui/InputTextWindowController.h"
#include "platform/virtual/VirtualMicroscope.h"
#include "preview/view/PreviewView.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <tuple>

namespace lumavue {

WindowCommands::WindowCommands(PreviewWindowController &window, CalibrationCoordinator &calibration,
                               VirtualMicroscope *virtualMicroscope)
    : QObject(&window)
    , m_window(window)
    , m_calibration(calibration)
    , m_virtualMicroscope(virtualMicroscope)
{
}

WindowCommands::~WindowCommands() = default;

PreviewView *WindowCommands::previewView() const { return m_window.previewView(); }

void WindowCommands::setupMenuItems(QMenuBar *menuBar)
{
    QMenu *appMenu = menuBar->addMenu(QStringLiteral("&Lumavue"));
    QAction *quit = appMenu->addAction(QStringLiteral("&Quit Lumavue"), &m_window, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    // Zoom and filters; the side panel offers the same controls.
    QMenu *viewMenu = menuBar->addMenu(QStringLiteral("&View"));
    auto zoomBy = [this](int delta) {
        const int step = previewView()->ratio() < 0 ? 2 : previewView()->ratio();
        previewView()->zoomTo(std::clamp(step + delta, 0, 5));
    };
    viewMenu->addAction(QStringLiteral("Zoom &In"), QKeySequence::ZoomIn, this, [zoomBy] { zoomBy(+1); });
    viewMenu->addAction(QStringLiteral("Zoom &Out"), QKeySequence::ZoomOut, this, [zoomBy] { zoomBy(-1); });
    viewMenu->addAction(QStringLiteral("&Actual Size"), QKeySequence(Qt::CTRL | Qt::Key_0), this,
                        [this] { previewView()->zoomTo(2); });
    viewMenu->addSeparator();
    m_resolutionMenu = viewMenu->addMenu(QStringLiteral("&Resolution"));
    updateResolutionMenu();
    viewMenu->addSeparator();
    auto *filters = new QActionGroup(this);
    const std::pair<const char *, int> filterItems[] = {
        {"&No Filter", 0}, {"&Monochrome", 1}, {"&Invert Colours", 2}, {"&False Colour", 3},
        {"Mirror &Horizontally", 51}, {"Mirror &Vertically", 52},
    };
    for (auto [label, code] : filterItems) {
        QAction *a = viewMenu->addAction(QString::fromUtf8(label), this, [this, code = code] {
            previewView()->usingFilter(code);
        });
        a->setCheckable(true);
        a->setChecked(code == 0);
        filters->addAction(a);
    }
    m_filterActions = filters;
    viewMenu->addSeparator();
    m_ctrlPanelAction = viewMenu->addAction(QStringLiteral("Microscope &Controls…"), this, [this] { ctrlPanelDidClick(); });
    m_ctrlPanelAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));

    // The measuring tools; the toolbar offers the same commands.
    QMenu *toolsMenu = menuBar->addMenu(QStringLiteral("&Measure"));
    const std::tuple<const char *, int, QKeySequence> tools[] = {
        {"&Line", 1, QKeySequence(Qt::Key_L)},
        {"&Parallel Lines", 2, QKeySequence(Qt::Key_P)},
        {"&Circle", 3, QKeySequence(Qt::Key_C)},
        {"C&oncentric Circles", 4, QKeySequence(Qt::Key_O)},
        {"&Rectangle", 5, QKeySequence(Qt::Key_R)},
        {"&Angle", 6, QKeySequence(Qt::Key_A)},
        {"Pe&ncil", 7, QKeySequence(Qt::Key_N)},
        {"Arro&w", 9, QKeySequence(Qt::Key_W)},
        {"&Drag (Stop Measuring)", 0, QKeySequence(Qt::Key_Escape)},
    };
    for (const auto &[label, code, key] : tools) {
        QAction *a = toolsMenu->addAction(QString::fromUtf8(label), this, [this, code = code] { changeOperation(code); });
        a->setShortcut(key);
        m_captureActions << a;
    }
    QAction *text = toolsMenu->addAction(QStringLiteral("&Text Note..."), this, &WindowCommands::textDidClick);
    text->setShortcut(QKeySequence(Qt::Key_T));
    m_captureActions << text;
    toolsMenu->addSeparator();
    QAction *deleteSelected = toolsMenu->addAction(QStringLiteral("Delete &Selected Figure"), this, [this] {
        previewView()->removeSelectedShape();
    });
    deleteSelected->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)});
    m_captureActions << deleteSelected;
    m_captureActions << toolsMenu->addAction(QStringLiteral("Delete &Last Figure"), this, [this] {
        previewView()->removeLastShape();
    });
    m_captureActions << toolsMenu->addAction(QStringLiteral("Delete All &Figures"), this, [this] {
        previewView()->removeAllShapes();
    });
    updateCaptureActions();

    if (m_virtualMicroscope) {
        m_virtualMenu = menuBar->addMenu(QStringLiteral("&Virtual microscope"));
        m_zoomSignalAction = m_virtualMenu->addAction(QStringLiteral("Send &Zoom Signal"), this, [this] {
            m_virtualMicroscope->sendZoomSignal();
        });
        m_zoomSignalAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        m_plugAction = m_virtualMenu->addAction(QString(), this, [this] {
            if (m_virtualMicroscope->isPluggedIn())
                m_virtualMicroscope->unplug();
            else
                m_virtualMicroscope->plugIn();
            updateVirtualMicroscopeMenu();
        });
        m_plugAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
        m_virtualMenu->addSeparator();
        // The specimen's scale is known exactly, so measurements can be checked against it.
        QAction *calibrate = m_virtualMenu->addAction(QStringLiteral("&Calibrate From Specimen Scale"),
                                                      &m_calibration,
                                                      &CalibrationCoordinator::calibrateFromSpecimenScale);
        calibrate->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
        m_captureActions << calibrate;
        m_captureActions << m_virtualMenu->addAction(QStringLiteral("&Remove Calibration"), &m_calibration,
                                                     &CalibrationCoordinator::removeCalibration);
        updateVirtualMicroscopeMenu();
        updateCaptureActions();
    }
}

void WindowCommands::updateCaptureActions()
{
    for (QAction *a : std::as_const(m_captureActions))
        a->setEnabled(m_window.isCapturing());
    // The control panel needs a camera that can be controlled.
    if (m_ctrlPanelAction)
        m_ctrlPanelAction->setEnabled(m_window.isCapturing() && m_window.cameraControl()
                                      && m_window.cameraControl()->hasController());
    updateResolutionMenu();
}

void WindowCommands::updateResolutionMenu()
{
    if (!m_resolutionMenu)
        return;
    m_resolutionMenu->clear();
    const MicroscopePtr current = m_window.catalogue().currentMicroscope();
    m_resolutionMenu->setEnabled(current && !current->resolutions.empty());
    if (!current)
        return;
    auto *group = new QActionGroup(m_resolutionMenu);
    for (const ResolutionPtr &r : current->resolutions) {
        const QString label = QStringLiteral("%1x%2%3").arg(r->width).arg(r->height).arg(
            r->interpolated ? QStringLiteral(" (upscaled)") : QString());
        QAction *a = m_resolutionMenu->addAction(label);
        a->setCheckable(true);
        a->setChecked(r == current->currResolution);
        group->addAction(a);
        // Restarting rebuilds this menu, so it runs after the menu has finished with the action.
        connect(a, &QAction::triggered, this, [this, current, r] {
            QMetaObject::invokeMethod(
                &m_window, [this, current, r] { m_window.startCaptureSession(current, r); }, Qt::QueuedConnection);
        });
    }
}

void WindowCommands::updateVirtualMicroscopeMenu()
{
    if (!m_virtualMicroscope || !m_plugAction)
        return;
    const bool plugged = m_virtualMicroscope->isPluggedIn();
    m_plugAction->setText(plugged ? QStringLiteral("&Unplug") : QStringLiteral("&Plug In"));
    m_zoomSignalAction->setEnabled(plugged);
}

void WindowCommands::filterDidReset()
{
    if (m_filterActions)
        m_filterActions->actions().constFirst()->setChecked(true);
}

void WindowCommands::changeOperation(int code) { previewView()->changeOperation(code); }

void WindowCommands::textDidClick()
{
    previewView()->changeOperation(8);
    previewView()->setInputText(QString(), 0);
    InputTextWindowController dialog(&m_window);
    dialog.setObjectName(QStringLiteral("InputTextWindowController"));
    dialog.setInputTextDelegate(this);
    dialog.positionRelativeTo(&m_window);
    m_inputTextWndController = &dialog;
    dialog.exec();
    m_inputTextWndController = nullptr;
}

void WindowCommands::inputTextDidChange(const QString &text, bool canceled)
{
    if (canceled)
        previewView()->setInputText(QString(), 2);
    else
        previewView()->setInputText(text, 1);
}

void WindowCommands::closeInputText()
{
    if (m_inputTextWndController)
        m_inputTextWndController->done(QDialog::Accepted);
}

// ---- commands whose flows live in their own files ----

void WindowCommands::shutterDidClick()
{
    if (!m_window.isCapturing())
        return;
    m_window.fileFlows()->getPathAndSaveImage();
}

void WindowCommands::recordDidClick()
{
    if (!m_window.isCapturing())
        return;
    m_window.fileFlows()->recordDidClick();
}

void WindowCommands::folderDidClick() { m_window.fileFlows()->folderDidClick(); }

void WindowCommands::microscopeDidClick() { m_window.microscopeDidClick(); }

void WindowCommands::ctrlPanelDidClick()
{
    if (!m_window.isCapturing() || !m_window.cameraControl())
        return;
    m_window.cameraControl()->ctrlPanelDidClick();
}

} // namespace lumavue
