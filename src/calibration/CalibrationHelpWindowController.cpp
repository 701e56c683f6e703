/*
 * Builds a dialog that shows one fixed page of HTML instructions in a read-only text browser above
 * a Close button. The constructor makes the widgets and fills the browser from helpText(), which
 * is static and depends on no window or setting. Closing the dialog hands no choice or value back
 * to the caller.
 */
#include "calibration/CalibrationHelpWindowController.h"

#include "widgets/DialogPlacement.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace lumavue {

CalibrationHelpWindowController::CalibrationHelpWindowController(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CalibrationHelpWindowController"));
    setWindowTitle(QStringLiteral("How to Calibrate"));
    auto *text = new QTextBrowser(this);
    text->setObjectName(QStringLiteral("helpText"));
    text->setAccessibleName(QStringLiteral("How to calibrate"));
    text->setHtml(helpText());
    text->setMinimumSize(520, 380);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setAccessibleName(QStringLiteral("Close"));
    // Close has the reject role, so its click arrives as rejected(), not accepted(). Passing it to
    // reject() ends a running exec(), as Escape does.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(buttons);
}

// The constructor does no placement, so a caller calls this as well, before exec().
void CalibrationHelpWindowController::setParentWindow(QWidget *window) { placeDialogOnParent(this, window); }

QString CalibrationHelpWindowController::helpText()
{
    // The slot count and button names are plain text here and must be kept in step by hand with
    // kCalibrationSlots and the list dialog's labels. Adjacent literals join without a separator,
    // so a piece that breaks between two words needs its trailing space.
    return QStringLiteral(
        "<h3>Calibrating with a stage micrometer</h3>"
        "<p>A calibration tells Lumavue how many picture pixels make one millimetre or one micrometre at "
        "the current magnification. You need a scale of known length under the microscope, usually a "
        "stage micrometer (a glass slide with a ruled scale, for example 1 mm in 100 divisions).</p>"
        "<ol>"
        "<li>Put the micrometer under the microscope, set the magnification you will measure at and "
        "focus until the scale lines are sharp.</li>"
        "<li>Click <b>Calibrate</b> on the toolbar. Choose one of the ten slots in the list and press "
        "<b>Calibrate</b>.</li>"
        "<li>A horizontal line with two handles appears across the middle of the picture. Drag the "
        "left handle onto one scale mark and the right handle onto another. The longer the distance, "
        "the more exact the calibration: use most of the picture's width.</li>"
        "<li>Type the real distance between the two marks, choose <b>mm</b> or <b>μm</b>, and press "
        "<b>OK</b>. The list shows the slot with its pixels per unit and the picture size it was made "
        "at; the crosshair shows the new scale.</li>"
        "<li>Give the slot a name (double-click its name, type, press Return), for example the "
        "magnification, so you can apply it again later with <b>Apply</b>.</li>"
        "</ol>"
        "<p>A calibration is valid only for the magnification and the picture size it was made at. "
        "After changing either, apply the matching slot or calibrate again; Lumavue warns when the "
        "applied calibration was made at another picture size.</p>");
}

} // namespace lumavue
