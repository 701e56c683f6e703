/*
 * Builds the OK and Cancel row for a dialog and hands back pointers the caller does not own.
 */
#include "widgets/DialogButtons.h"

#include <QCoreApplication>

namespace lumavue {

OkCancelButtons makeOkCancelButtons(QWidget *dialog)
{
    OkCancelButtons buttons;
    buttons.box = new QDialogButtonBox(dialog);
    // The box creates and owns both standard buttons, placing them in the platform's order.
    buttons.ok = buttons.box->addButton(QDialogButtonBox::Ok);
    buttons.cancel = buttons.box->addButton(QDialogButtonBox::Cancel);
    buttons.ok->setObjectName(QStringLiteral("okButton"));
    buttons.cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons.ok->setAccessibleName(QCoreApplication::translate("DialogButtons", "OK"));
    buttons.cancel->setAccessibleName(QCoreApplication::translate("DialogButtons", "Cancel"));
    buttons.ok->setDefault(true);
    return buttons;
}

} // namespace lumavue
