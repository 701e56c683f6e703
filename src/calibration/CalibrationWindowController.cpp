/*
 * Runs the dialog that asks for the real length of the calibration line and reports the answer to
 * a delegate. OK, Cancel, Escape and the close box all end in finish(), which lets one result
 * through per showing. The unit list and title are filled once, by whichever of showEvent or
 * setParentWindow comes first, so the slot to edit has to be set before that.
 */
#include "calibration/CalibrationWindowController.h"

#include "calibration/CalibrationRecords.h"
#include "core/Log.h"
#include "settings/Preferences.h"
#include "widgets/DialogButtons.h"
#include "widgets/DialogPlacement.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace lumavue {

CalibrationWindowController::CalibrationWindowController(const Preferences &preferences, QWidget *parent)
    : QDialog(parent)
    , m_preferences(preferences)
{
    setObjectName(QStringLiteral("CalibrationWindowController"));
    setWindowTitle(QStringLiteral("Calibrate"));
    // The user must still be able to drag the line on the picture while this dialog is open.
    setModal(false);

    auto *hint = new QLabel(QStringLiteral("Drag the two handles of the line on the picture onto two marks of the "
                                           "scale, then type the real distance between them."),
                            this);
    hint->setWordWrap(true);
    m_lengthFld = new QLineEdit(this);
    m_lengthFld->setObjectName(QStringLiteral("lengthFld"));
    m_lengthFld->setAccessibleName(QStringLiteral("Real length"));
    m_lengthFld->setPlaceholderText(QStringLiteral("for example 1 or 0.5"));
    m_unitFld = new QComboBox(this);
    m_unitFld->setObjectName(QStringLiteral("unitFld"));
    m_unitFld->setAccessibleName(QStringLiteral("Unit"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Length:"), m_lengthFld);
    form->addRow(QStringLiteral("&Unit:"), m_unitFld);

    const OkCancelButtons buttons = makeOkCancelButtons(this);
    m_okButton = buttons.ok;
    m_cancelButton = buttons.cancel;

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addLayout(form);
    layout->addWidget(buttons.box);
    setMinimumWidth(340);

    connect(m_okButton, &QPushButton::clicked, this, &CalibrationWindowController::okClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &CalibrationWindowController::cancelClicked);
}

void CalibrationWindowController::windowDidLoad()
{
    // The method is public and can run again; clearing first keeps the units from being listed
    // twice.
    m_unitFld->clear();
    // The position in this list is the unit code handed to the delegate: 0 for mm, 1 for μm.
    m_unitFld->addItem(QStringLiteral("mm"));
    m_unitFld->addItem(QStringLiteral("μm"));
    m_unitFld->setCurrentIndex(0);
    // The slot number indexes the calibrations directly, so it is checked first.
    if (isCalibrationSlot(m_editingItem)) {
        const QString &name = m_preferences.calibrations[size_t(m_editingItem)].name;
        if (!name.isEmpty())
            setWindowTitle(QStringLiteral("Calibrate - %1").arg(name));
    }
    m_loaded = true;
}

void CalibrationWindowController::showEvent(QShowEvent *event)
{
    if (!m_loaded)
        windowDidLoad();
    // Rearms finish(), so the same dialog object can be shown again for another run.
    m_finished = false;
    QDialog::showEvent(event);
}

int CalibrationWindowController::getScreenPPI(const QWidget *window)
{
    const QScreen *screen = window ? window->screen() : nullptr;
    if (!screen)
        return 0;
    // The denser axis wins and the fraction is cut off: 95.6 by 96.4 gives 96.
    return int(std::max(screen->physicalDotsPerInchX(), screen->physicalDotsPerInchY()));
}

void CalibrationWindowController::setParentWindow(QWidget *window)
{
    if (!m_loaded)
        windowDidLoad();
    placeDialogOnParent(this, window);
    qCInfo(lcApp, "Screen ppi is: %d", getScreenPPI(window));
}

void CalibrationWindowController::okClicked()
{
    // Nothing is validated here: text that is not a number goes to the delegate as length 0, just
    // as Cancel does.
    finish(calibrationLengthFromText(m_lengthFld->text()), m_unitFld->currentIndex());
}

void CalibrationWindowController::cancelClicked() { finish(0.0, 0); }

void CalibrationWindowController::reject() { cancelClicked(); }

void CalibrationWindowController::finish(double length, int unit)
{
    // A second OK or Cancel of the same run (a double click, a close after OK) tells nothing new.
    if (m_finished)
        return;
    m_finished = true;
    m_length = length;
    // A combo box with no selection reports -1, which becomes 0 (mm).
    m_unit = std::max(unit, 0);
    // The flag and the values are set before hiding and before the delegate call, so a nested call
    // returns early and the delegate can already read the final length and unit.
    QDialog::hide();
    if (m_delegate)
        m_delegate->calibrationCompleted(m_editingItem, m_length, m_unit);
}

} // namespace lumavue
