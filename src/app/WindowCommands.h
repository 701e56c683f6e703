#pragma once

#include "measure/ui/InputTextDelegate.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QAction;
class QActionGroup;
class QKeyEvent;
class QMenu;
class QMenuBar;

namespace lumavue {

class CalibrationCoordinator;
class InputTextWindowController;
class MainToolbar;
class PreviewView;
class PreviewWindowController;
class VirtualMicroscope;

// Every user command of the main window: the toolbar's segmented controls, the menus, the keys,
// and the actions they dispatch to. The window controller keeps the view tree and the capture
// session; this object turns commands into calls on the preview view and the window's
// collaborators. Each menu item carries its action name (property "action"), by which
// validateUserInterfaceItem decides whether it is enabled.
class WindowCommands : public QObject, public InputTextDelegate {
    Q_OBJECT
public:
    WindowCommands(PreviewWindowController &window, CalibrationCoordinator &calibration,
                   VirtualMicroscope *virtualMicroscope);
    ~WindowCommands() override;

    // Builds the toolbar into the window (first), then the menus into its menu bar.
    void setupToolbar();
    void setupMenuItems(QMenuBar *menuBar);
    // Ends the menus once every part of the window has added its items.
    void finishMenus(QMenuBar *menuBar);
    QMenu *fileMenu() const { return m_fileMenu; }
    MainToolbar *toolbar() const { return m_toolbar.get(); }

    // Whether the command with this action name may run now.
    bool validateUserInterfaceItem(const QString &action) const;
    // Re-evaluates every menu item (capture started or stopped, a dialog opened or closed).
    void updateCaptureActions();
    void updateResolutionMenu();
    void updateVirtualMicroscopeMenu();
    // The preview returned to no filter; the menu shows it.
    void filterDidReset();
    // Another control (the side panel) switched the filter; the menu shows it.
    void filterDidChange(int code);
    // The settings changed: the toolbar's tooltips follow the language.
    void preferencesDidChange();
    // A key no widget took: space takes a photo, Delete and Backspace remove the selected figure;
    // every other key is consumed without effect.
    void keyDown(QKeyEvent *event);

    // ---- toolbar segments (each reads the tag of the segment clicked)
    void segPhotoDidClick(int tag);
    void segCalibDidClick();
    void segScalesDidClick(int tag);
    void segDrawingToolsDidClick(int tag);
    void segTextDidClick(int tag);
    void segDeleteDidClick(int tag);
    void segOptionsDidClick(int tag);

    // ---- menu actions
    void crosshairDidClick() { toggleReticle(1); }
    void gridDidClick() { toggleReticle(2); }
    void concentricDidClick() { toggleReticle(3); }
    void lineDidClick() { changeOperation(1); }
    void line2DidClick() { changeOperation(2); }
    void circleDidClick() { changeOperation(3); }
    void circle2DidClick() { changeOperation(4); }
    void rectangleDidClick() { changeOperation(5); }
    void angleDidClick() { changeOperation(6); }
    void pencilDidClick() { changeOperation(7); }
    void arrowDidClick() { changeOperation(9); }
    void dragDidClick() { changeOperation(0); }
    void deleteLastDidClick();
    void deleteAllDidClick();
    void deleteSelectedDidClick();

    // Measuring tools (operation codes 0 drag ... 9 arrow) and the text tool.
    void changeOperation(int code);
    void textDidClick();
    void inputTextDidChange(const QString &text, bool canceled) override;
    // Ends a running text-entry dialog (the capture it acts on is going away).
    void closeInputText();

    // ---- commands whose flows live in their own files; none acts without a picture.
    void shutterDidClick();
    void recordDidClick();
    void folderDidClick();
    void microscopeDidClick();
    void ctrlPanelDidClick();

signals:
    // The application delegate's calibration help window.
    void howToClicked();

private:
    PreviewView *previewView() const;
    bool hasPicture() const;
    bool hasCameraControls() const;
    void toggleReticle(int type);
    template <typename Slot>
    QAction *addCommand(QMenu *menu, const char *action, const QString &label, Slot slot,
                        const QKeySequence &key = {});

    PreviewWindowController &m_window;
    CalibrationCoordinator &m_calibration;
    VirtualMicroscope *m_virtualMicroscope;
    std::unique_ptr<MainToolbar> m_toolbar;

    QMenu *m_fileMenu = nullptr;
    QMenu *m_virtualMenu = nullptr;
    QAction *m_plugAction = nullptr;
    QAction *m_zoomSignalAction = nullptr;
    QAction *m_stopPicturesAction = nullptr;
    QAction *m_corruptFrameAction = nullptr;
    QActionGroup *m_filterActions = nullptr;
    QMenu *m_resolutionMenu = nullptr;
    QList<QAction *> m_commands; // every item with an action name
    InputTextWindowController *m_inputTextWndController = nullptr;
};

} // namespace lumavue
