#pragma once

class QWidget;

namespace lumavue {

// Places a dialog centred horizontally over `parent`, its top edge 77 points below the parent's
// top. The dialog is first sized to its contents, so the centring uses its real width.
void placeDialogOnParent(QWidget *dialog, const QWidget *parent);

} // namespace lumavue
