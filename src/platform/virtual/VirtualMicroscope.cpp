/*
 * Simulates the camera by changing one shared state object under its mutex; the capture devices
 * and control pipes it hands out are given that same object. A plug generation, counted up by
 * plugIn(), ties a device or pipe to the plug-in it was opened in: one opened at generation 1
 * stays dead when a replug makes it 2. Hot-plug changes release the mutex before they wake streams
 * or emit a notifier signal. Identity, formats and gain are fixed at construction and need no lock
 * here.
 */
#include "platform/virtual/VirtualMicroscope.h"

#include "core/FourCC.h"
#include "core/Log.h"
#include "core/UsbIdentity.h"
#include "platform/virtual/VirtualCaptureDevice.h"
#include "platform/virtual/VirtualFocus.h"
#include "platform/virtual/VirtualMicroscopeDescriptors.h"
#include "platform/virtual/VirtualMicroscopeState.h"
#include "platform/virtual/VirtualUsbDevice.h"
#include "platform/virtual/VirtualUvcCamera.h"

#include <QMetaObject>

#include <algorithm>

namespace lumavue {

bool VirtualMicroscope::parseFamily(std::string_view text, Family *family)
{
    if (text == "default") {
        *family = Family::Default;
        return true;
    }
    if (text == "ranged") {
        *family = Family::Ranged;
        return true;
    }
    return false;
}

uint16_t VirtualMicroscope::vendorID(Family family)
{
    return virtualMicroscopeVendorID(family);
}

uint16_t VirtualMicroscope::productID(Family family)
{
    return virtualMicroscopeProductID(family);
}

std::vector<DeviceFormat> VirtualMicroscope::offeredFormats(VirtualMicroscopeFormats set)
{
    auto at30 = [](uint32_t pixelFormat, int32_t width, int32_t height) {
        return DeviceFormat{pixelFormat, width, height, 1, 30};
    };
    if (set == VirtualMicroscopeFormats::VgaOnly)
        return {at30(kPixelFormatMJPEG, 640, 480), at30(kPixelFormatYUYV, 640, 480)};
    // The sizes repeat mjpegFrameSizes() and yuyvFrameSizes() of VirtualMicroscopeDescriptors by
    // hand, so a size added to one list has to be added to the other.
    return {
        at30(kPixelFormatMJPEG, 640, 480), at30(kPixelFormatMJPEG, 1280, 720), at30(kPixelFormatMJPEG, 1920, 1080),
        at30(kPixelFormatYUYV, 640, 480),  at30(kPixelFormatYUYV, 1280, 720),
    };
}

VirtualMicroscope::VirtualMicroscope(Options options)
    : m_family(options.family),
      m_formats(options.formats),
      m_cameraHasGain(options.cameraHasGain),
      m_state(std::make_shared<VirtualMicroscopeState>()),
      m_notifier(std::make_unique<DeviceNotifier>())
{
    m_state->cameraHasGain = options.cameraHasGain;
    // Sets the state directly instead of calling plugIn(), so a device present from the start
    // emits no deviceConnected signal.
    if (options.pluggedIn) {
        m_state->pluggedIn = true;
        m_state->plugGeneration = 1;
    }
}

VirtualMicroscope::~VirtualMicroscope()
{
    // Streams still running on devices that outlive the microscope end as if unplugged.
    {
        std::lock_guard lock(m_state->mutex);
        m_state->pluggedIn = false;
    }
    m_state->changed.notify_all();
}

uint32_t VirtualMicroscope::locationID() const
{
    return locationIDFromPorts(kBusNumber, kPortPath);
}

// Built from constants and the family, so the ID is the same after a replug; only the plug
// generation tells two plug-ins apart.
std::string VirtualMicroscope::uniqueID() const
{
    return captureUniqueID(locationID(), vendorID(m_family), productID(m_family));
}

std::string VirtualMicroscope::modelText() const
{
    return captureModelText(vendorID(m_family), productID(m_family));
}

CaptureDeviceDescription VirtualMicroscope::description() const
{
    CaptureDeviceDescription d;
    d.uniqueID = uniqueID();
    d.modelID = modelText();
    d.localizedName = kName;
    d.transportType = kTransportTypeUSB;
    d.hasVideo = true;
    d.formats = offeredFormats(m_formats);
    return d;
}

std::vector<CaptureDeviceDescription> VirtualMicroscope::devices()
{
    if (!isPluggedIn())
        return {};
    return {description()};
}

std::unique_ptr<CaptureDevice> VirtualMicroscope::openDevice(const std::string &id, std::string *error)
{
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_state->mutex);
        // The plug check and the reading of the generation share one lock, so an unplug cannot
        // fall between them. An unplug after the lock is released leaves the new device with an
        // outdated generation once the microscope is plugged in again.
        if (id != uniqueID() || !m_state->pluggedIn) {
            if (error)
                *error = "No virtual microscope with unique ID " + id;
            return nullptr;
        }
        generation = m_state->plugGeneration;
    }
    return std::make_unique<VirtualCaptureDevice>(m_state, generation, id, offeredFormats(m_formats));
}

bool VirtualMicroscope::isPluggedIn() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->pluggedIn;
}

void VirtualMicroscope::plugIn()
{
    {
        std::lock_guard lock(m_state->mutex);
        // A repeated call keeps the generation, so open streams live on and no second signal is
        // sent.
        if (m_state->pluggedIn)
            return;
        m_state->pluggedIn = true;
        ++m_state->plugGeneration;
        // Powered up again: the camera starts at its defaults, as a real one does.
        m_state->cameraControls = VirtualCameraControls();
        ++m_state->cameraControlsGeneration;
        // The focus position is not reset with the rest: the wheel stays where it was across a
        // replug.
        m_state->picturesStopped = false;
        m_state->corruptFramesPending = 0;
    }
    qCInfo(lcDevices, "Virtual microscope plugged in");
    DeviceNotifier *n = m_notifier.get();
    // Qt runs the lambda at once when called in the notifier's thread and otherwise queues it
    // there; a queued call is dropped if the notifier is destroyed first. The mutex is already
    // free, so a slot may call devices() or openDevice().
    QMetaObject::invokeMethod(n, [n] { emit n->deviceConnected(); });
}

void VirtualMicroscope::unplug()
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->pluggedIn)
            return;
        m_state->pluggedIn = false;
        // Drops an undelivered zoom signal, so that it does not appear after the next plug-in.
        m_state->zoomSignalPending = false;
    }
    m_state->changed.notify_all();
    qCInfo(lcDevices, "Virtual microscope unplugged");
    DeviceNotifier *n = m_notifier.get();
    QMetaObject::invokeMethod(n, [n] { emit n->deviceDisconnected(); });
}

void VirtualMicroscope::sendZoomSignal()
{
    std::lock_guard lock(m_state->mutex);
    // A flag, not a count: two calls before the next frame give one zoom picture.
    m_state->zoomSignalPending = true;
}

void VirtualMicroscope::setSendingPictures(bool sending)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->picturesStopped = !sending;
    }
    qCInfo(lcDevices, "Virtual microscope %s pictures", sending ? "sends" : "stopped sending");
}

bool VirtualMicroscope::isSendingPictures() const
{
    std::lock_guard lock(m_state->mutex);
    // Reports the switch alone, so it can be true while the microscope is unplugged.
    return !m_state->picturesStopped;
}

void VirtualMicroscope::sendCorruptFrames(int count)
{
    std::lock_guard lock(m_state->mutex);
    // Calls add up: 998 pending plus 5 is held at 1000, and a negative count takes frames back,
    // down to 0.
    m_state->corruptFramesPending = std::clamp(m_state->corruptFramesPending + count, 0, 1000);
}

void VirtualMicroscope::setFocusSteps(int steps)
{
    std::lock_guard lock(m_state->mutex);
    m_state->focusSteps = std::clamp(steps, -kVirtualFocusMaxSteps, kVirtualFocusMaxSteps);
}

int VirtualMicroscope::focusSteps() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->focusSteps;
}

std::unique_ptr<UsbControlPipe> VirtualMicroscope::openControlPipe() const
{
    std::lock_guard lock(m_state->mutex);
    // Checked under the same lock that reads the generation below, so the pipe belongs to the
    // plug-in seen here.
    if (!m_state->pluggedIn)
        return nullptr;
    return std::make_unique<VirtualUvcCamera>(m_state, m_state->plugGeneration);
}

std::string VirtualMicroscope::serialNumber() const
{
    return *VirtualMicroscopeDescriptors::stringText(3);
}

std::unique_ptr<UsbDeviceInterface> VirtualMicroscope::usbDevice() const
{
    // Does not look at the plug state: the descriptors depend only on the family and the gain
    // option.
    return std::make_unique<VirtualUsbDevice>(m_family, m_cameraHasGain);
}

} // namespace lumavue
