#pragma once

// The virtual microscope: a demo device that Lumavue lists and streams like an accepted USB
// microscope, so that the program runs end to end on a machine without one. It is a capture
// device provider with a single device, announced through its own DeviceNotifier when it is
// plugged in or unplugged.

#include "devices/CaptureDevice.h"
#include "devices/DeviceNotifier.h"
#include "platform/virtual/VirtualMicroscopeIdentity.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumavue {

struct VirtualMicroscopeState;
class UsbControlPipe;
class UsbDeviceInterface;


// The format sets the device can offer: the full set, or only 640 x 480 like the many simple
// microscopes whose larger sizes the preview upscales.
enum class VirtualMicroscopeFormats { Full, VgaOnly };

// What the command line chooses ("--virtual-microscope", "--virtual-family ranged",
// "--virtual-vga-only").
struct VirtualMicroscopeOptions {
    VirtualMicroscopeFamily family = VirtualMicroscopeFamily::Default;
    bool pluggedIn = true; // plugged in from the start
    VirtualMicroscopeFormats formats = VirtualMicroscopeFormats::Full;
    // The simulated camera offers gain ("--virtual-no-gain" takes it away).
    bool cameraHasGain = true;
};

class VirtualMicroscope : public CaptureDeviceProvider {
public:
    using Family = VirtualMicroscopeFamily;
    using Options = VirtualMicroscopeOptions;

    static constexpr const char *kName = "Virtual Microscope (demo)";
    // Bus 255 never carries a real device, so the location ID cannot collide with one.
    static constexpr int kBusNumber = 255;
    static constexpr const char *kPortPath = "1";
    // The simulated camera's video-control interface.
    static constexpr uint8_t kControlInterface = 0;

    // "default" or "ranged"; false (and *family untouched) for any other text.
    static bool parseFamily(std::string_view text, Family *family);
    static uint16_t vendorID(Family family);
    static uint16_t productID(Family family);
    // Full: MJPEG 640x480, 1280x720, 1920x1080, then YUYV 640x480, 1280x720, all at 30 fps.
    // VgaOnly: MJPEG then YUYV 640x480.
    static std::vector<DeviceFormat> offeredFormats(VirtualMicroscopeFormats set = VirtualMicroscopeFormats::Full);

    // The notifier lives in the constructing thread, which must be the main thread.
    explicit VirtualMicroscope(Options options = Options());
    ~VirtualMicroscope() override;
    VirtualMicroscope(const VirtualMicroscope &) = delete;
    VirtualMicroscope &operator=(const VirtualMicroscope &) = delete;

    Family family() const { return m_family; }
    uint32_t locationID() const;
    std::string uniqueID() const;
    std::string modelText() const;
    CaptureDeviceDescription description() const;

    // CaptureDeviceProvider: the one device while plugged in, nothing while unplugged.
    std::vector<CaptureDeviceDescription> devices() override;
    std::unique_ptr<CaptureDevice> openDevice(const std::string &uniqueID, std::string *error) override;

    // Hot-plug. Both may be called from any thread; the notifier's signal is emitted on the
    // main thread. Unplugging ends every running stream with StreamEnd::DeviceGone, and devices
    // opened before stay dead after the next plug-in, as with a real cable.
    DeviceNotifier *notifier() const { return m_notifier.get(); }
    void plugIn();
    void unplug();
    bool isPluggedIn() const;

    // Makes the next delivered frame the zoom-signal picture (see renderZoomSignalPicture).
    // Only a 640 x 480 stream makes the preview step its zoom; at other sizes the picture is
    // sent at the stream's size and, as with real hardware, the preview ignores it.
    void sendZoomSignal();

    // Failure drills, so that every camera failure state can be seen. While stopped the stream
    // stays open but delivers nothing, as a stalled camera does; each corrupt frame is sent in
    // place of the next picture (a damaged MJPEG frame, or a truncated YUYV one). A plug-in
    // clears both.
    void setSendingPictures(bool sending);
    bool isSendingPictures() const;
    void sendCorruptFrames(int count = 1);

    // The focus wheel (VirtualFocus.h): steps from the sharp position, clamped to
    // +-kVirtualFocusMaxSteps; a running stream shows the change from its next frame.
    void setFocusSteps(int steps);
    int focusSteps() const;
    void turnFocus(int deltaSteps) { setFocusSteps(focusSteps() + deltaSteps); }

    // The simulated UVC camera's default control pipe, bound to the current plug-in (requests
    // fail once it is unplugged); null while unplugged.
    std::unique_ptr<UsbControlPipe> openControlPipe() const;
    // The device as the USB descriptor probe reads it.
    std::unique_ptr<UsbDeviceInterface> usbDevice() const;
    bool cameraHasGain() const { return m_cameraHasGain; }
    std::string serialNumber() const;

private:
    const Family m_family;
    const VirtualMicroscopeFormats m_formats;
    const bool m_cameraHasGain;
    const std::shared_ptr<VirtualMicroscopeState> m_state;
    std::unique_ptr<DeviceNotifier> m_notifier;
};

} // namespace lumavue
