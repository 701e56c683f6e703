#pragma once

// The capture-device interfaces that the catalogue and the capture session are written against.
// platform/ implements them for V4L2 devices and for the virtual microscope.

#include "core/VideoFrame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumavue {

// One capture format a device offers: pixel format code (system codes 'dmb1', '420v', 'yuvs',
// or the raw V4L2 code for anything else), size, and the frame rate the device prefers for it.
struct DeviceFormat {
    uint32_t pixelFormat = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Preferred frame interval as a fraction (numerator / denominator seconds); 0/0 if unknown.
    uint32_t frameIntervalNumerator = 0;
    uint32_t frameIntervalDenominator = 0;

    bool operator==(const DeviceFormat &o) const
    {
        return pixelFormat == o.pixelFormat && width == o.width && height == o.height;
    }
};

std::string describeFormat(const DeviceFormat &format); // e.g. "dmb1 1280x720 @ 30 fps"

// What the platform says about one capture device, as listed.
struct CaptureDeviceDescription {
    std::string uniqueID;       // "0x%08x%04x%04x" of location ID, vendor ID, product ID
    std::string modelID;        // "UVC Camera VendorID_%d ProductID_%d"
    std::string localizedName;  // shown to the user
    uint32_t transportType = 0; // 'usb ' for USB devices
    bool hasVideo = false;      // offers a video capture stream
    std::vector<DeviceFormat> formats; // in the device's order
};

// Why a stream ended by itself.
enum class StreamEnd { Stopped, DeviceGone, Error };

// An opened capture device. Frames are delivered on the device's own capture thread (the
// capture queue), one at a time, always the newest: a frame that arrives while the previous
// callback still runs replaces any frame that waited.
class CaptureDevice {
public:
    using FrameCallback = std::function<void(const VideoFramePtr &frame)>;
    using EndCallback = std::function<void(StreamEnd reason, const std::string &message)>;
    // The stream runs but yields no pictures: a run of corrupt frames, or a pixel format Lumavue
    // cannot decode. `what` names the format and the kind of trouble ("MJPEG frames are
    // damaged", "H264"). Called on the capture thread, once per run of failures; the next good
    // frame ends the run.
    using ProblemCallback = std::function<void(const std::string &what)>;

    virtual ~CaptureDevice() = default;

    virtual std::string uniqueID() const = 0;
    virtual std::vector<DeviceFormat> formats() const = 0;
    // Makes the format active (with the frame rate the device prefers for it).
    virtual bool setActiveFormat(const DeviceFormat &format, std::string *error) = 0;
    virtual DeviceFormat activeFormat() const = 0;

    // Starts streaming; blocks until the device runs. onEnd is called (on the capture thread)
    // when the stream ends by itself, for example when the device is unplugged.
    virtual bool startStreaming(FrameCallback onFrame, EndCallback onEnd, std::string *error) = 0;
    // Set before startStreaming; devices that cannot fail this way ignore it.
    virtual void setProblemCallback(ProblemCallback callback) { (void)callback; }
    // Stops streaming; when it returns no callback runs any more.
    virtual void stopStreaming() = 0;
    virtual bool isStreaming() const = 0;
};

// The list of capture devices the platform currently offers, and a way to open one.
class CaptureDeviceProvider {
public:
    virtual ~CaptureDeviceProvider() = default;
    virtual std::vector<CaptureDeviceDescription> devices() = 0;
    // Null with *error set when the device cannot be opened.
    virtual std::unique_ptr<CaptureDevice> openDevice(const std::string &uniqueID, std::string *error) = 0;
};

} // namespace lumavue
