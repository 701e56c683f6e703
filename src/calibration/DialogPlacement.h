#pragma once

class QWidget;

namespace lumavue {

// Places a dialog centred horizontally over `parent`, its top edge 77 points below the parent's
// top, and keeps it above the parent window.
void placeDialogOnParent(QWidget *dialog, const QWidget *parent);

} // namespace lumavue
