/*
 * Runs a small modal text entry whose edits go to the delegate as they happen, so OK has nothing
 * left to hand over. Cancelling sends the delegate an empty text with the canceled flag and then
 * ends the modal run as rejected. The Cancel button and a plain Escape share that path.
 */
#include "measure/ui/InputTextWindowController.h"

#include "widgets/DialogButtons.h"
#include "widgets/DialogPlacement.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumavue {

InputTextWindowController::InputTextWindowController(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("InputTextWindowController"));
    setWindowTitle(tr("Text"));
    setModal(true);

    m_textFld = new QLineEdit(this);
    m_textFld->setObjectName(QStringLiteral("textFld"));
    m_textFld->setMinimumWidth(280);
    m_textFld->setAccessibleName(tr("Note text"));

    const OkCancelButtons buttons = makeOkCancelButtons(this);
    m_okButton = buttons.ok;
    m_cancelButton = buttons.cancel;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_textFld);
    layout->addWidget(buttons.box);

    // textEdited fires for the user's edits only, not for programmatic changes of the field.
    connect(m_textFld, &QLineEdit::textEdited, this,
            &InputTextWindowController::controlTextDidChange);
    connect(m_okButton, &QPushButton::clicked, this, &InputTextWindowController::okClicked);
    connect(m_cancelButton, &QPushButton::clicked, this,
            &InputTextWindowController::cancelClicked);
}

void InputTextWindowController::positionRelativeTo(const QWidget* window) { placeDialogOnParent(this, window); }

void InputTextWindowController::controlTextDidChange(const QString& text)
{
    if (m_inputTextDelegate)
        m_inputTextDelegate->inputTextDidChange(text, false);
}

void InputTextWindowController::okClicked()
{
    // The note already holds the last edit; accepting only ends the modal run.
    accept();
}

void InputTextWindowController::cancelClicked()
{
    // The delegate hears of the cancellation first, while the modal run is still going; reject()
    // then ends it.
    if (m_inputTextDelegate)
        m_inputTextDelegate->inputTextDidChange(QString(), true);
    QDialog::reject();
}

void InputTextWindowController::keyPressEvent(QKeyEvent* event)
{
    // QDialog would answer Escape with reject() alone, which closes the dialog without telling the
    // delegate, so the key is caught here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancelClicked();
        return;
    }
    // Return and Enter go on to QDialog, which clicks the default button.
    QDialog::keyPressEvent(event);
}

} // namespace lumavue
