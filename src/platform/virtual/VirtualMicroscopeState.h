#pragma once

// What the virtual microscope and the capture devices opened on it share: the state of the
// "cable" and the requests that reach a running stream. Guarded by `mutex`; `changed` wakes a
// capture thread that waits for its next frame slot.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace lumavue {

struct VirtualMicroscopeState {
    std::mutex mutex;
    std::condition_variable changed;
    bool pluggedIn = false;
    // Counts plug-ins: a device opened before an unplug stays dead after the next plug-in, as a
    // handle on a re-enumerated USB device does.
    uint64_t plugGeneration = 0;
    bool zoomSignalPending = false;
    // Focus wheel, in steps from the sharp position (VirtualFocus.h).
    int focusSteps = 0;

    bool isConnected(uint64_t generation) const { return pluggedIn && plugGeneration == generation; }
};

} // namespace lumavue
