/*
 * Connects the toolbar, the menus and the keyboard to the actions of the preview window. Toolbar
 * segments arrive as index tags and menu items as named actions, and both end in the same command
 * methods, which pass the work to the view, the file flows, the calibration or the camera control.
 * The enabled state of menu commands is worked out from their names when a menu opens. Toolbar
 * clicks and keys do not pass through that check, so commands that need a picture test for it
 * themselves. setupMenuItems() must run before finishMenus(), which adds Quit to the File menu
 * created there.
 */
#include "app/WindowCommands.h"

#include "app/AppResources.h"
#include "app/CalibrationCoordinator.h"
#include "app/CameraControlCoordinator.h"
#include "app/FileFlows.h"
#include "app/PanelViewController.h"
#include "app/MainToolbar.h"
#include "app/PreviewWindowController.h"
#include "core/Log.h"
#include "devices/MicroscopeInfo.h"
#include "measure/ui/InputTextWindowController.h"
#include "platform/virtual/VirtualMicroscope.h"
#include "app/FocusAidController.h"
#include "preview/view/PreviewView.h"
#include "settings/Preferences.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QToolBar>

#include <algorithm>
#include <set>

namespace lumavue {

namespace {

// Commands that act on the running picture: enabled only while the capture condition holds.
const std::set<QString> &captureCommands()
{
    // These names must match the action strings given to addCommand(). A name that differs is not
    // found here, and validateUserInterfaceItem() then leaves its command enabled without a
    // capture.
    static const std::set<QString> names = {
        "shutterDidClick", "recordDidClick", "segCalibDidClick", "crosshairDidClick", "gridDidClick",
        "concentricDidClick", "lineDidClick", "line2DidClick", "circleDidClick", "circle2DidClick",
        "rectangleDidClick", "angleDidClick", "pencilDidClick", "textDidClick", "dragDidClick",
        "deleteLastDidClick", "deleteAllDidClick",
        // Beyond the toolbar's set: the arrow tool, deleting the selection, the demo calibration.
        "arrowDidClick", "deleteSelectedDidClick", "calibrateFromSpecimenDidClick", "removeCalibrationDidClick",
    };
    return names;
}

} // namespace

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

bool WindowCommands::hasPicture() const
{
    // Capturing alone is not enough: the session can be on before the view has a texture, and
    // until then there is nothing to save or write on.
    return m_window.isCapturing() && previewView()->textureWidth() > 0;
}

// The camera control panel needs the open device's UVC controller.
bool WindowCommands::hasCameraControls() const
{
    // The coordinator is tested first because the window may have none.
    return m_window.cameraControl() && m_window.cameraControl()->hasController();
}

// ---- toolbar ----

void WindowCommands::setupToolbar()
{
    // Each segmented control reports the index of the clicked segment, so the order in which the
    // toolbar adds its segments must match the tags the handlers below expect.
    m_toolbar = std::make_unique<MainToolbar>(&m_window);
    m_toolbar->setLanguage(m_window.preferences().lang);
    m_window.addToolBar(Qt::TopToolBarArea, m_toolbar->toolbar());
    connect(m_toolbar->segPhoto(), &SegmentedControl::clicked, this, &WindowCommands::segPhotoDidClick);
    connect(m_toolbar->segCalib(), &SegmentedControl::clicked, this, &WindowCommands::segCalibDidClick);
    connect(m_toolbar->segScales(), &SegmentedControl::clicked, this, &WindowCommands::segScalesDidClick);
    connect(m_toolbar->segText(), &SegmentedControl::clicked, this, &WindowCommands::segTextDidClick);
    connect(m_toolbar->segDelete(), &SegmentedControl::clicked, this, &WindowCommands::segDeleteDidClick);
    connect(m_toolbar->segOptions(), &SegmentedControl::clicked, this, &WindowCommands::segOptionsDidClick);
    connect(m_toolbar->segDrawing(), &SegmentedControl::clicked, this, &WindowCommands::segDrawingToolsDidClick);
}

void WindowCommands::preferencesDidChange()
{
    // Without a toolbar there is nothing to update, and setupToolbar() reads the language itself
    // when it runs.
    if (m_toolbar)
        m_toolbar->setLanguage(m_window.preferences().lang);
}

void WindowCommands::segPhotoDidClick(int tag)
{
    switch (tag) {
    case 0: shutterDidClick(); break;
    case 1: recordDidClick(); break;
    case 2: folderDidClick(); break;
    default: break;
    }
}

// The signal's tag is dropped: any segment of this control starts the same calibration step.
void WindowCommands::segCalibDidClick() { m_calibration.segCalibDidClick(); }

void WindowCommands::segScalesDidClick(int tag)
{
    // Reticle types start at 1 because 0 means none. Tag 0 therefore toggles type 1, and tag 2
    // toggles type 3.
    if (tag >= 0 && tag <= 2)
        toggleReticle(tag + 1);
}

void WindowCommands::segDrawingToolsDidClick(int tag)
{
    // Maps a segment's tag to the view's operation code. Tags 0 to 6 give 1 to 7, and the last
    // segment, tag 7, gives 0, the code that segTextDidClick() also returns to when it switches 9
    // off. Codes 8 and 9 are missing because they are set from the text control.
    static constexpr int kOperations[] = {1, 2, 3, 4, 5, 6, 7, 0};
    if (tag >= 0 && tag < int(std::size(kOperations)))
        changeOperation(kOperations[tag]);
}

void WindowCommands::segTextDidClick(int tag)
{
    // Tag 0 works as a switch: a click while operation 9 is active goes back to 0. Tag 1 opens the
    // note dialog instead.
    if (tag == 1)
        textDidClick();
    else if (tag == 0)
        changeOperation(previewView()->getCurrOperation() == 9 ? 0 : 9);
}

void WindowCommands::segDeleteDidClick(int tag)
{
    if (tag == 0)
        deleteLastDidClick();
    else if (tag == 1)
        deleteAllDidClick();
}

void WindowCommands::segOptionsDidClick(int tag)
{
    if (tag == 0)
        m_window.preferencesClicked();
    else if (tag == 1)
        ctrlPanelDidClick();
}

// ---- menus ----

template <typename Slot>
QAction *WindowCommands::addCommand(QMenu *menu, const char *action, const QString &label, Slot slot,
                                    const QKeySequence &key)
{
    QAction *a = menu->addAction(label);
    // The name is stored twice: as the property that updateCaptureActions() reads to decide the
    // enabled state, and as the object name by which the action can be found.
    a->setProperty("action", QString::fromLatin1(action));
    a->setObjectName(QString::fromLatin1(action));
    if (!key.isEmpty())
        a->setShortcut(key);
    connect(a, &QAction::triggered, this, slot);
    // Only actions in this list have their enabled state refreshed. Items added straight to a
    // menu, such as zoom and filters, are not in it.
    m_commands << a;
    return a;
}

void WindowCommands::setupMenuItems(QMenuBar *menuBar)
{
    // Positions count separators: the item order is what other code relies on. The first menu
    // is where a Linux user looks for the microscope, photo and movie commands and Quit.
    QMenu *microscope = menuBar->addMenu(QStringLiteral("&File"));
    // Kept so that finishMenus() can append Quit once other items have been added.
    m_fileMenu = microscope;
    addCommand(microscope, "microscopeDidClick", QStringLiteral("Choose &Microscope..."),
               &WindowCommands::microscopeDidClick, QKeySequence(Qt::CTRL | Qt::Key_M));
    addCommand(microscope, "folderDidClick", QStringLiteral("Show &Folder"), &WindowCommands::folderDidClick,
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    microscope->addSeparator();
    addCommand(microscope, "ctrlPanelDidClick", QStringLiteral("Microscope &Controls..."),
               &WindowCommands::ctrlPanelDidClick, QKeySequence(Qt::CTRL | Qt::Key_K));
    // The text after the tab shows up in the shortcut column, but no shortcut is set: Space is
    // handled in keyDown().
    addCommand(microscope, "shutterDidClick", QStringLiteral("Take &Photo\tSpace"), &WindowCommands::shutterDidClick);
    addCommand(microscope, "recordDidClick", QStringLiteral("&Record Movie..."), &WindowCommands::recordDidClick,
               QKeySequence(Qt::CTRL | Qt::Key_R));
    microscope->addSeparator();
    addCommand(microscope, "preferencesClicked", QStringLiteral("&Preferences..."),
               [this] { m_window.preferencesClicked(); }, QKeySequence(Qt::CTRL | Qt::Key_Comma));

    QMenu *measure = menuBar->addMenu(QStringLiteral("M&easure"));
    addCommand(measure, "segCalibDidClick", QStringLiteral("&Calibrate..."), &WindowCommands::segCalibDidClick,
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    QMenu *reticle = measure->addMenu(QStringLiteral("Re&ticle"));
    addCommand(reticle, "crosshairDidClick", QStringLiteral("&Crosshair"), &WindowCommands::crosshairDidClick,
               QKeySequence(Qt::CTRL | Qt::Key_1));
    addCommand(reticle, "gridDidClick", QStringLiteral("&Grid"), &WindowCommands::gridDidClick,
               QKeySequence(Qt::CTRL | Qt::Key_2));
    addCommand(reticle, "concentricDidClick", QStringLiteral("Concentric &Rings"), &WindowCommands::concentricDidClick,
               QKeySequence(Qt::CTRL | Qt::Key_3));
    // The tools use bare letter keys. The shortcut of a disabled action does not fire, so these
    // keys start no tool once updateCaptureActions() has disabled them.
    addCommand(measure, "lineDidClick", QStringLiteral("&Line"), &WindowCommands::lineDidClick, QKeySequence(Qt::Key_L));
    addCommand(measure, "line2DidClick", QStringLiteral("&Parallel Lines"), &WindowCommands::line2DidClick,
               QKeySequence(Qt::Key_P));
    addCommand(measure, "circleDidClick", QStringLiteral("C&ircle"), &WindowCommands::circleDidClick,
               QKeySequence(Qt::Key_C));
    addCommand(measure, "circle2DidClick", QStringLiteral("C&oncentric Circles"), &WindowCommands::circle2DidClick,
               QKeySequence(Qt::Key_O));
    addCommand(measure, "rectangleDidClick", QStringLiteral("&Rectangle"), &WindowCommands::rectangleDidClick,
               QKeySequence(Qt::Key_R));
    addCommand(measure, "angleDidClick", QStringLiteral("&Angle"), &WindowCommands::angleDidClick,
               QKeySequence(Qt::Key_A));
    addCommand(measure, "pencilDidClick", QStringLiteral("Pe&ncil"), &WindowCommands::pencilDidClick,
               QKeySequence(Qt::Key_N));
    addCommand(measure, "textDidClick", QStringLiteral("&Text Note..."), &WindowCommands::textDidClick,
               QKeySequence(Qt::Key_T));
    addCommand(measure, "dragDidClick", QStringLiteral("&Drag (Stop Measuring)"), &WindowCommands::dragDidClick,
               QKeySequence(Qt::Key_Escape));
    measure->addSeparator();
    addCommand(measure, "deleteLastDidClick", QStringLiteral("Delete &Last Figure"),
               &WindowCommands::deleteLastDidClick);
    addCommand(measure, "deleteAllDidClick", QStringLiteral("Delete All &Figures"), &WindowCommands::deleteAllDidClick);
    measure->addSeparator();
    addCommand(measure, "arrowDidClick", QStringLiteral("Arro&w"), &WindowCommands::arrowDidClick,
               QKeySequence(Qt::Key_W));
    QAction *deleteSelected = addCommand(measure, "deleteSelectedDidClick", QStringLiteral("Delete &Selected Figure"),
                                         &WindowCommands::deleteSelectedDidClick);
    // Set after addCommand() because that takes a single key, while both of these should delete.
    // keyDown() handles the same two keys when they arrive there as ordinary key events.
    deleteSelected->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)});

    // Zoom and filters; the side panel offers the same controls.
    QMenu *viewMenu = menuBar->addMenu(QStringLiteral("&View"));
    // Moves the zoom one step within 0 to 5. A negative ratio is no step of its own, so counting
    // starts from 2, the step that Actual Size uses: zooming in then goes to 3, zooming out to 1.
    // At step 5, zooming in stays at 5.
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
    // Fills the menu at once; m_resolutionMenu has to be set before, or the call returns without
    // doing anything.
    updateResolutionMenu();
    viewMenu->addSeparator();
    // An action group is exclusive by default, so one filter is checked at a time, mirror entries
    // included.
    auto *filters = new QActionGroup(this);
    const std::pair<const char *, int> filterItems[] = {
        {"&No Filter", 0}, {"&Monochrome", 1}, {"&Invert Colours", 2}, {"&False Colour", 3},
        {"Mirror &Horizontally", 51}, {"Mirror &Vertically", 52},
    };
    // The entry with code 0 has to stay first, because filterDidReset() checks the first action of
    // the group. The code is copied into the lambda by name since C++17 does not let a structured
    // binding be captured directly.
    for (auto [label, code] : filterItems) {
        QAction *a = viewMenu->addAction(QString::fromUtf8(label), this, [this, code = code] {
            previewView()->usingFilter(code);
            // The side panel's boxes show the same filter.
            if (PanelViewController *panel = m_window.panelViewController())
                panel->refreshFilters();
        });
        // filterDidChange() finds the entry for a filter by this number.
        a->setData(code);
        a->setCheckable(true);
        a->setChecked(code == 0);
        filters->addAction(a);
    }
    m_filterActions = filters;
    // The focus aid's items appear only if the window already has one when the menus are built.
    if (FocusAidController *focus = m_window.focusAid())
        focus->addMenuItems(viewMenu);

    // Without a virtual microscope this menu is not created and its action pointers stay unset,
    // which updateVirtualMicroscopeMenu() checks for.
    if (m_virtualMicroscope) {
        m_virtualMenu = menuBar->addMenu(QStringLiteral("V&irtual Microscope"));
        m_zoomSignalAction = m_virtualMenu->addAction(QStringLiteral("Send &Zoom Signal"), this, [this] {
            m_virtualMicroscope->sendZoomSignal();
        });
        m_zoomSignalAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        // Created without a label: the text depends on whether the device is plugged in, and
        // updateVirtualMicroscopeMenu() sets it below and after each click.
        m_plugAction = m_virtualMenu->addAction(QString(), this, [this] {
            if (m_virtualMicroscope->isPluggedIn())
                m_virtualMicroscope->unplug();
            else
                m_virtualMicroscope->plugIn();
            updateVirtualMicroscopeMenu();
        });
        m_plugAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
        // Failure drills: each camera failure the window reports can be brought about here.
        m_stopPicturesAction = m_virtualMenu->addAction(QStringLiteral("&Stop sending pictures"), this,
                                                        [this](bool stopped) {
                                                            // The check mark means stopped, the opposite of what
                                                            // the setter takes.
                                                            m_virtualMicroscope->setSendingPictures(!stopped);
                                                        });
        m_stopPicturesAction->setCheckable(true);
        m_stopPicturesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
        m_corruptFrameAction = m_virtualMenu->addAction(QStringLiteral("Send a &corrupt frame"), this,
                                                        [this] { m_virtualMicroscope->sendCorruptFrames(1); });
        m_corruptFrameAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X));
        m_virtualMenu->addSeparator();
        // The specimen's scale is known exactly: a quick calibration of the slot in use.
        addCommand(m_virtualMenu, "calibrateFromSpecimenDidClick", QStringLiteral("&Calibrate From Specimen Scale"),
                   [this] { m_calibration.calibrateFromSpecimenScale(); }, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
        addCommand(m_virtualMenu, "removeCalibrationDidClick", QStringLiteral("&Remove Calibration"),
                   [this] { m_calibration.removeCalibration(); });
        // Its focus wheel blurs the specimen, so the focus aid can be tried without hardware.
        m_virtualMenu->addSeparator();
        QAction *nearer = m_virtualMenu->addAction(QStringLiteral("Turn Focus &Nearer"), this,
                                                   [this] { m_virtualMicroscope->turnFocus(-1); });
        nearer->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_PageUp));
        QAction *farther = m_virtualMenu->addAction(QStringLiteral("Turn Focus &Farther"), this,
                                                    [this] { m_virtualMicroscope->turnFocus(+1); });
        farther->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_PageDown));
        // Comes after the actions above have been created. The update tests just the plug action
        // for null and then uses the others directly.
        updateVirtualMicroscopeMenu();
    }

    QMenu *help = menuBar->addMenu(QStringLiteral("&Help"));
    addCommand(help, "howToClicked", QStringLiteral("&How to Calibrate"), &WindowCommands::howToClicked,
               QKeySequence::HelpContents);

}

void WindowCommands::finishMenus(QMenuBar *menuBar)
{
    // Quit ends the File menu, after the items other parts of the window added to it.
    m_fileMenu->addSeparator();
    // Quit closes the window instead of ending the application directly, so the window's own close
    // handling runs.
    QAction *quit = addCommand(m_fileMenu, "quitClicked", QStringLiteral("&Quit Lumavue"), [this] { m_window.close(); },
                               QKeySequence::Quit);
    // On macOS this role moves the item into the application menu.
    quit->setMenuRole(QAction::QuitRole);
    // Menus show the enabled state of the moment they open.
    for (QMenu *menu : menuBar->findChildren<QMenu *>())
        connect(menu, &QMenu::aboutToShow, this, &WindowCommands::updateCaptureActions);
    // Sets the state before any menu has opened; shortcuts depend on it too, as they work without
    // opening one.
    updateCaptureActions();
}

// Decides from the name alone whether a command is available. Camera controls need an open device
// with a controller, the names in captureCommands() need a running capture, and anything else,
// such as folderDidClick, stays enabled.
bool WindowCommands::validateUserInterfaceItem(const QString &action) const
{
    if (action == QLatin1String("ctrlPanelDidClick"))
        return m_window.hasCaptureDevice() && hasCameraControls();
    if (captureCommands().count(action))
        return m_window.isCapturing();
    return true;
}

void WindowCommands::updateCaptureActions()
{
    for (QAction *a : std::as_const(m_commands))
        a->setEnabled(validateUserInterfaceItem(a->property("action").toString()));
    if (FocusAidController *focus = m_window.focusAid())
        focus->setCapturing(m_window.isCapturing());
    // The list is rebuilt along with the enabled states, so a change of microscope or resolution
    // shows the next time a menu opens.
    updateResolutionMenu();
}

void WindowCommands::updateResolutionMenu()
{
    if (!m_resolutionMenu)
        return;
    // Clearing deletes the actions the menu owns, so no pointer to an earlier entry may be kept.
    m_resolutionMenu->clear();
    const MicroscopePtr current = m_window.catalogue().currentMicroscope();
    // With no microscope, or one that lists no resolutions, the submenu stays visible but greyed
    // out.
    m_resolutionMenu->setEnabled(current && !current->resolutions.empty());
    if (!current)
        return;
    auto *group = new QActionGroup(m_resolutionMenu);
    for (const ResolutionPtr &r : current->resolutions) {
        // Gives labels such as 1280x720, or 2560x1440 (upscaled) for an interpolated size.
        const QString label = QStringLiteral("%1x%2%3").arg(r->width).arg(r->height).arg(
            r->interpolated ? QStringLiteral(" (upscaled)") : QString());
        QAction *a = m_resolutionMenu->addAction(label);
        a->setCheckable(true);
        // Compares the pointers, not the sizes, so two entries of equal width and height are not
        // both checked.
        a->setChecked(r == current->currResolution);
        group->addAction(a);
        // Restarting rebuilds this menu, so it runs after the menu has finished with the action.
        connect(a, &QAction::triggered, this, [this, current, r] {
            // The lambda holds its own copies of the microscope and the resolution, because the
            // action may be deleted before the call runs. With the window as the context object,
            // the pending call is dropped if the window goes first.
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
    m_stopPicturesAction->setEnabled(plugged);
    // Reads the state back from the device instead of trusting the last click. setChecked() does
    // not emit triggered, so this does not call setSendingPictures() again.
    m_stopPicturesAction->setChecked(!m_virtualMicroscope->isSendingPictures());
    m_corruptFrameAction->setEnabled(plugged);
}

void WindowCommands::filterDidChange(int code)
{
    if (!m_filterActions)
        return;
    // Moves the check mark when the filter was changed elsewhere. setChecked() emits toggled but
    // not triggered, so the filter is not applied a second time. A code without an entry leaves
    // the mark where it was.
    for (QAction *a : m_filterActions->actions())
        if (a->data().toInt() == code)
            a->setChecked(true);
}

void WindowCommands::filterDidReset()
{
    if (m_filterActions)
        m_filterActions->actions().constFirst()->setChecked(true);
}

void WindowCommands::keyDown(QKeyEvent *event)
{
    // Key releases are left alone, so one press does not act twice.
    if (event->type() != QEvent::KeyPress)
        return;
    // The menu's enabled state plays no part here; shutterDidClick() checks for a picture itself.
    if (event->text() == QLatin1String(" "))
        shutterDidClick();
    else if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        previewView()->removeSelectedShape();
    // Other key presses are accepted as well, so they do not travel on to a parent widget.
    event->accept();
}

// ---- reticles, tools and figures ----

void WindowCommands::toggleReticle(int type)
{
    // Choosing the reticle that is already shown turns it off; choosing another replaces it. With
    // type 2 on screen, type 2 gives 0 and type 3 gives 3.
    previewView()->changeScale(previewView()->getCurrScale() == type ? 0 : type);
}

void WindowCommands::changeOperation(int code) { previewView()->changeOperation(code); }

void WindowCommands::deleteLastDidClick() { previewView()->removeLastShape(); }

void WindowCommands::deleteAllDidClick() { previewView()->removeAllShapes(); }

void WindowCommands::deleteSelectedDidClick() { previewView()->removeSelectedShape(); }

void WindowCommands::textDidClick()
{
    // A note is laid on the picture; without one there is nothing to write on.
    if (!hasPicture() || m_inputTextWndController)
        return;
    // The view goes into text mode and starts with an empty note before the dialog opens, so text
    // passed on by inputTextDidChange() has somewhere to appear.
    previewView()->changeOperation(8);
    previewView()->setInputText(QString(), 0);
    InputTextWindowController dialog(&m_window);
    dialog.setObjectName(QStringLiteral("InputTextWindowController"));
    dialog.setInputTextDelegate(this);
    dialog.positionRelativeTo(&m_window);
    // Set for as long as exec() runs its own event loop. It lets closeInputText() end the dialog
    // and makes a second textDidClick() return early. The dialog lives on the stack, so the
    // pointer has to be cleared before this method returns.
    m_inputTextWndController = &dialog;
    dialog.exec();
    m_inputTextWndController = nullptr;
}

void WindowCommands::inputTextDidChange(const QString &text, bool canceled)
{
    // The number tells the view what the text means: 0 opens an empty note, 1 carries the current
    // text and 2 cancels. On cancel the text is dropped and an empty string is sent.
    if (canceled)
        previewView()->setInputText(QString(), 2);
    else
        previewView()->setInputText(text, 1);
}

void WindowCommands::closeInputText()
{
    // Ends the exec() in textDidClick(), which then clears the pointer. With no dialog open this
    // does nothing.
    if (m_inputTextWndController)
        m_inputTextWndController->done(QDialog::Accepted);
}

// ---- commands whose flows live in their own files ----

void WindowCommands::shutterDidClick()
{
    // Needed although the menu item is disabled without a capture: the toolbar and the Space key
    // come here directly, and the menu does not check whether a picture has arrived yet.
    if (!hasPicture())
        return;
    m_window.fileFlows()->getPathAndSaveImage();
}

void WindowCommands::recordDidClick()
{
    if (!hasPicture())
        return;
    m_window.fileFlows()->recordDidClick();
}

void WindowCommands::folderDidClick() { m_window.fileFlows()->folderDidClick(); }

void WindowCommands::microscopeDidClick() { m_window.microscopeDidClick(); }

void WindowCommands::ctrlPanelDidClick()
{
    // The same condition as in validateUserInterfaceItem(), repeated because the toolbar's segment
    // calls this directly. It also ensures that cameraControl() is not null below.
    if (!m_window.hasCaptureDevice() || !hasCameraControls())
        return;
    m_window.cameraControl()->ctrlPanelDidClick();
}

} // namespace lumavue
