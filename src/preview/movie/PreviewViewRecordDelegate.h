#pragma once

#include <cstdint>

namespace lumavue {

// Hears the recording status codes (see MovieRecorder); the record dialog. Called on the GUI
// thread.
class PreviewViewRecordDelegate {
public:
    virtual ~PreviewViewRecordDelegate() = default;
    virtual void recordStatusDidChange(int64_t status) = 0;
};

} // namespace lumavue
