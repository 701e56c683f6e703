#pragma once

#include <QString>

namespace lumavue {

// Receives every edit of the text-note dialog and its cancellation; the main window turns them
// into the text tool's edit and cancel steps.
class InputTextDelegate {
public:
    virtual ~InputTextDelegate() = default;
    virtual void inputTextDidChange(const QString& text, bool canceled) = 0;
};

} // namespace lumavue
