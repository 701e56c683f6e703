/*
 * Sizes a dialog and moves it over its parent; if either is null, nothing changes.
 */
#include "widgets/DialogPlacement.h"

#include <QWidget>

namespace lumavue {

void placeDialogOnParent(QWidget *dialog, const QWidget *parent)
{
    if (dialog == nullptr || parent == nullptr)
        return;
    dialog->adjustSize();
    const QRect frame = parent->frameGeometry();
    // A parent at x 100, 800 wide, and a dialog 300 wide give x 350.
    dialog->move(frame.x() + (frame.width() - dialog->frameGeometry().width()) / 2, frame.y() + 77);
}

} // namespace lumavue
