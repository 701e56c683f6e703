#pragma once

#include "measure/ui/InputTextDelegate.h"

#include <QList>
#include <QObject>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;

namespace lumavue {

class CalibrationCoordinator;
class InputTextWindowController;
class PreviewView;
class PreviewWindowController;
class VirtualMicroscope;

// Every user command of the main window: the menus (and, with them, the keys) and the actions
// they dispatch to. The window controller keeps the view tree and the capture session; this
// object turns commands into calls on the preview view and the window's collaborators.
class WindowCommands : public QObject, public InputTextDelegate {
    Q_OBJECT
public:
    WindowCommands(PreviewWindowController &window, CalibrationCoordinator &calibration,
                   VirtualMicroscope *virtualMicroscope);
    ~WindowCommands() override;

    // Builds the menus into the window's menu bar; once, after the view tree exists.
    void setupMenuItems(QMenuBar *menuBar);

    // Re-evaluates which commands are enabled (capture started or stopped, dialog opened).
    void updateCaptureActions();
    void updateResolutionMenu();
    void updateVirtualMicroscopeMenu();
    // The preview returned to no filter; the menu shows it.
    void filterDidReset();

    // Measuring tools (operation codes 0 drag ... 9 arrow) and the text tool.
    void changeOperation(int code);
    void textDidClick();
    void inputTextDidChange(const QString &text, bool canceled) override;
    // Ends a running text-entry dialog (the capture it acts on is going away).
    void closeInputText();

    // Commands whose flows live elsewhere. Each does nothing without a capture.
    void shutterDidClick();
    void recordDidClick();
    void folderDidClick();
    void microscopeDidClick();
    void ctrlPanelDidClick();

private:
    PreviewView *previewView() const;

    PreviewWindowController &m_window;
    CalibrationCoordinator &m_calibration;
    VirtualMicroscope *m_virtualMicroscope;

    QMenu *m_virtualMenu = nullptr;
    QAction *m_plugAction = nullptr;
    QAction *m_zoomSignalAction = nullptr;
    QActionGroup *m_filterActions = nullptr;
    QMenu *m_resolutionMenu = nullptr;
    QAction *m_ctrlPanelAction = nullptr;
    QList<QAction *> m_captureActions; // enabled only while a capture device is open
    InputTextWindowController *m_inputTextWndController = nullptr;
};

} // namespace lumavue
