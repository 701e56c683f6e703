#pragma once

#include <QDialogButtonBox>
#include <QPushButton>

namespace lumavue {

struct OkCancelButtons {
    QDialogButtonBox *box = nullptr;
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
};

// A button box owned by `dialog` with OK (the default button) and Cancel, each with an object
// name for tests and an accessible name for screen readers. The caller lays the box out and
// connects the buttons.
OkCancelButtons makeOkCancelButtons(QWidget *dialog);

} // namespace lumavue
