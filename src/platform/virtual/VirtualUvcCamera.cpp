/*
 * Plays the control side of a USB video class camera, reading and changing image controls and
 * focus in the state shared with the rest of the virtual microscope. A request is checked for its
 * form, then for a live connection, and is then matched to a table row that supplies field width,
 * limits and storage. Reads and writes use the same row, so the advertised limits are also the
 * enforced ones. Everything from the connection check on runs under the state's mutex.
 */
#include "platform/virtual/VirtualUvcCamera.h"

#include "platform/virtual/VirtualFocus.h"
#include "platform/virtual/VirtualMicroscopeDescriptors.h"
#include "platform/virtual/VirtualMicroscopeState.h"

#include <algorithm>

namespace lumavue {

namespace {

struct ControlEntry {
    uint8_t unitID;
    uint8_t selector;
    uint8_t size; // the UVC field width
    bool isSigned;
    bool ranged;  // answers GET_MIN / GET_MAX / GET_RES with a range
    int32_t min, max;
    int32_t VirtualCameraControls::*value; // null for focus, which is the focus wheel
};

// Focus absolute turns the virtual microscope's focus wheel: the middle of the range is sharp.
constexpr int32_t kFocusSharp = kVirtualFocusMaxSteps;

constexpr uint8_t kCT = VirtualMicroscopeDescriptors::kCameraTerminalID;
constexpr uint8_t kPU = VirtualMicroscopeDescriptors::kProcessingUnitID;
constexpr uint8_t kGainSelector = 0x04;
// One bit per mode. GET_RES reports this mask, and SET_CUR accepts exactly one of its bits.
constexpr uint8_t kAutoExposureModes = 0x0F; // manual, auto, shutter and aperture priority

// Each unit and selector pair must be unique. The exposure mode row has zero limits because it is
// not ranged and SET_CUR checks it against the mode mask instead.
const ControlEntry kControls[] = {
    {kCT, 0x02, 1, false, false, 0, 0, &VirtualCameraControls::autoExposureMode},
    {kCT, 0x04, 4, false, true, 3, 2047, &VirtualCameraControls::exposureTime},
    {kCT, 0x06, 2, false, true, 0, 2 * kVirtualFocusMaxSteps, nullptr},
    {kPU, 0x01, 2, false, true, 0, 2, &VirtualCameraControls::backlight},
    {kPU, 0x02, 2, true, true, -64, 64, &VirtualCameraControls::brightness},
    {kPU, 0x03, 2, false, true, 0, 64, &VirtualCameraControls::contrast},
    {kPU, kGainSelector, 2, false, true, 0, 100, &VirtualCameraControls::gain},
    {kPU, 0x05, 1, false, true, 0, 2, &VirtualCameraControls::powerLine},
    {kPU, 0x06, 2, true, true, -180, 180, &VirtualCameraControls::hue},
    {kPU, 0x07, 2, false, true, 0, 128, &VirtualCameraControls::saturation},
    {kPU, 0x08, 2, false, true, 0, 6, &VirtualCameraControls::sharpness},
    {kPU, 0x09, 2, false, true, 72, 500, &VirtualCameraControls::gamma},
    {kPU, 0x0A, 2, false, true, 2800, 6500, &VirtualCameraControls::whiteBalance},
    {kPU, 0x0B, 1, false, true, 0, 1, &VirtualCameraControls::autoWhiteBalance},
};

UsbStatus answer(UsbDeviceRequest &request, int64_t value, uint8_t size)
{
    // A shorter buffer than the field is a protocol error; a longer one gets a short answer.
    if (request.data.size() < size)
        return usbstatus::PipeStalled;
    // Little-endian, as USB requires. Going through uint64_t yields two's complement, so -64 in 2
    // bytes is sent as C0 FF.
    for (uint8_t i = 0; i < size; ++i)
        request.data[i] = uint8_t(uint64_t(value) >> (8 * i));
    request.bytesTransferred = size;
    return usbstatus::Success;
}

} // namespace

VirtualUvcCamera::VirtualUvcCamera(std::shared_ptr<VirtualMicroscopeState> state, uint64_t plugGeneration)
    : m_state(std::move(state)), m_plugGeneration(plugGeneration)
{
}

UsbStatus VirtualUvcCamera::controlTransfer(UsbDeviceRequest &request)
{
    request.bytesTransferred = 0;
    // 0xA1 is a class request to an interface that reads from the device, 0x21 the same in the
    // writing direction.
    const bool get = request.bmRequestType == 0xA1;
    if (!get && request.bmRequestType != 0x21)
        return usbstatus::PipeStalled;
    // The low byte of wIndex names the interface and the high byte the unit; wValue holds the
    // selector in its high byte, so 0x0400 means selector 4.
    if ((request.wIndex & 0xFF) != kControlInterface || (request.wValue & 0xFF) != 0)
        return usbstatus::PipeStalled;
    const uint8_t unit = uint8_t(request.wIndex >> 8);
    const uint8_t selector = uint8_t(request.wValue >> 8);

    // Held until return, so an unplug under the same mutex cannot slip in between the connection
    // check and the write.
    std::unique_lock lock(m_state->mutex);
    if (!m_state->isConnected(m_plugGeneration))
        return usbstatus::NoDevice;
    const ControlEntry *entry = nullptr;
    for (const ControlEntry &c : kControls) {
        // Selector numbers repeat between the units (both have a 0x02), so the unit has to match
        // too.
        if (c.unitID == unit && c.selector == selector)
            entry = &c;
    }
    // Without gain the selector stalls as if the row did not exist.
    if (!entry || (!m_state->cameraHasGain && unit == kPU && selector == kGainSelector))
        return usbstatus::PipeStalled;
    VirtualCameraControls &controls = m_state->cameraControls;
    const VirtualCameraControls defaults;
    // The wheel counts from the sharp position and can be negative; adding kFocusSharp moves it
    // into the unsigned range that the host sees.
    const int32_t current = entry->value ? controls.*entry->value : m_state->focusSteps + kFocusSharp;
    const int32_t byDefault = entry->value ? defaults.*entry->value : kFocusSharp;
    const bool isAEMode = entry->value == &VirtualCameraControls::autoExposureMode;

    if (get) {
        switch (request.bRequest) {
        case uvcrequest::GetInfo: {
            uint8_t info = uvcinfo::SupportsGet | uvcinfo::SupportsSet;
            // Tells the host that automatic mode currently governs this control: exposure time
            // outside manual exposure, temperature under automatic white balance.
            if ((entry->value == &VirtualCameraControls::exposureTime && !controls.manualExposure())
                || (entry->value == &VirtualCameraControls::whiteBalance && controls.autoWhiteBalance == 1))
                info |= uvcinfo::DisabledByAutoMode;
            return answer(request, info, 1);
        }
        case uvcrequest::GetCur:
            return answer(request, current, entry->size);
        case uvcrequest::GetDef:
            return answer(request, byDefault, entry->size);
        case uvcrequest::GetLen:
            // The length answer is itself 2 bytes wide, whatever the size of the control.
            return answer(request, entry->size, 2);
        case uvcrequest::GetRes:
            return answer(request, isAEMode ? kAutoExposureModes : 1, entry->size);
        case uvcrequest::GetMin:
            return entry->ranged ? answer(request, entry->min, entry->size) : usbstatus::PipeStalled;
        case uvcrequest::GetMax:
            return entry->ranged ? answer(request, entry->max, entry->size) : usbstatus::PipeStalled;
        default:
            return usbstatus::PipeStalled;
        }
    }

    // Writes need the exact field width, whereas reads also accept a longer buffer.
    if (request.bRequest != uvcrequest::SetCur || request.data.size() != entry->size)
        return usbstatus::PipeStalled;
    uint64_t raw = 0;
    for (size_t i = 0; i < entry->size; ++i)
        raw |= uint64_t(request.data[i]) << (8 * i);
    int64_t value = int64_t(raw);
    // Extends the sign by hand: the bytes C0 FF read as 65472, and subtracting 65536 gives -64.
    if (entry->isSigned && (raw & (uint64_t(1) << (entry->size * 8 - 1))))
        value = int64_t(raw) - (int64_t(1) << (entry->size * 8));
    if (isAEMode) {
        // A value with one bit set has nothing in common with itself minus one: 8 & 7 is 0, but 6
        // & 5 is 4 and is refused. Zero would pass that test, so it is excluded first; 16 fails
        // the mask.
        if (value == 0 || (value & (value - 1)) != 0 || (value & ~int64_t(kAutoExposureModes)) != 0)
            return usbstatus::PipeStalled;
    } else if (value < entry->min || value > entry->max) {
        return usbstatus::PipeStalled;
    }
    if (entry->value) {
        controls.*entry->value = int32_t(value);
        // Tells a running stream to render its picture again. Focus has no part in the generation,
        // so the other branch leaves it alone.
        ++m_state->cameraControlsGeneration;
    } else {
        m_state->focusSteps = int32_t(value) - kFocusSharp;
    }
    request.bytesTransferred = entry->size;
    return usbstatus::Success;
}

} // namespace lumavue
