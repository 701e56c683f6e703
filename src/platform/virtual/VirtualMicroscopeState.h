#pragma once

// What the virtual microscope and the capture devices opened on it share: the state of the
// "cable" and the requests that reach a running stream. Guarded by `mutex`; `changed` wakes a
// capture thread that waits for its next frame slot.

#include "platform/virtual/VirtualCameraControls.h"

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
    // Failure drills: a camera that goes quiet without an error, and damaged frames.
    bool picturesStopped = false;
    int corruptFramesPending = 0;
    // Focus wheel, in steps from the sharp position (VirtualFocus.h).
    int focusSteps = 0;
    // The simulated camera's image controls; the generation counts changes so that a stream
    // re-renders its picture only when they move. A plug-in powers the camera up at defaults.
    VirtualCameraControls cameraControls;
    uint64_t cameraControlsGeneration = 0;
    bool cameraHasGain = true;

    bool isConnected(uint64_t generation) const { return pluggedIn && plugGeneration == generation; }
};

} // namespace lumavue
