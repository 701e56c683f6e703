/*
 * Reads a USB camera's controls into a cache through UVC requests and writes changes back. Either
 * factory sets the unit IDs and the transport; generalInit() then ties each cached parameter to
 * its row of the fixed table and asks the camera for capability, current value, range and default.
 * Setters change the cached value first, then send it with _pushParamToDevice(), using the byte
 * count of the camera's own answer. A controller without a transport can still exist, but its
 * requests fail, so all its controls end up unsupported.
 */
#include "camera/UVCController.h"

#include "camera/UVCDiscovery.h"
#include "core/Log.h"

#include <vector>

namespace lumavue {

namespace {

// The table's sizes are its own: power-line frequency and auto hue ask for 2 bytes, white
// balance temperature for 4, the relative controls for 1; the camera's answer length is what
// later writes use.
constexpr std::array<UVCControlInfo, kUVCParamCount> kControlTable = {{
    // unit, selector, size, hasMin, hasMax, hasDef, isSigned, isRelative, name
    {1, 0x01, 1, false, false, false, false, false, "scanningMode"},
    {1, 0x02, 1, false, false, true, false, false, "autoExposureMode"},
    {1, 0x03, 1, false, false, false, false, false, "autoExposurePriority"},
    {1, 0x04, 4, true, true, true, false, false, "exposureTime"},
    {1, 0x09, 2, true, true, true, false, false, "iris"},
    {1, 0x08, 1, false, false, true, false, false, "autoFocus"},
    {1, 0x06, 2, true, true, true, false, false, "focus"},
    {1, 0x0B, 2, true, true, true, false, false, "zoom"},
    {1, 0x0D, 8, true, true, true, true, false, "panTilt"},
    {1, 0x0E, 1, true, true, true, true, true, "panTiltRel"},
    {1, 0x0F, 2, true, true, true, true, false, "roll"},
    {1, 0x10, 1, true, true, true, true, true, "rollRel"},
    {2, 0x01, 2, true, true, true, false, false, "backlight"},
    {2, 0x02, 2, true, true, true, true, false, "bright"},
    {2, 0x03, 2, true, true, true, false, false, "contrast"},
    {2, 0x04, 2, true, true, true, false, false, "gain"},
    {2, 0x05, 2, true, true, true, false, false, "powerLine"},
    {2, 0x10, 2, false, false, true, false, false, "autoHue"},
    {2, 0x06, 2, true, true, true, true, false, "hue"},
    {2, 0x07, 2, true, true, true, false, false, "saturation"},
    {2, 0x08, 2, true, true, true, false, false, "sharpness"},
    {2, 0x09, 2, true, true, true, false, false, "gamma"},
    {2, 0x0B, 1, false, false, true, false, false, "autoWhiteBalance"},
    {2, 0x0A, 4, true, true, true, false, false, "whiteBalance"},
}};

// Bit masks for turning a raw answer into a number. For a signed 2-byte control they are 0xFFFF,
// 0x8000 and 0x7FFF; for an unsigned control signBit stays 0 and the magnitude covers the whole
// value.
struct ValueCoding {
    uint64_t valueMask = 0;
    uint64_t signBit = 0;
    uint64_t magnitudeMask = 0;
};

// Masks for a control of `size` bytes; nothing for a size above 4.
std::optional<ValueCoding> codingFor(const UVCControlInfo &info)
{
    // In the table this stops panTilt, whose 8 bytes hold more than one 32-bit number can carry;
    // _populateParam() then marks it unsupported.
    if (info.size > 4)
        return std::nullopt;
    ValueCoding c;
    switch (info.size) {
    case 1:
        c.valueMask = 0xFF;
        break;
    case 2:
        c.valueMask = 0xFFFF;
        break;
    case 4:
        c.valueMask = 0xFFFFFFFF;
        break;
    default: // 3, or not positive
        c.valueMask = 0;
        break;
    }
    if (info.isSigned && info.size > 0) {
        c.signBit = uint64_t(1) << (info.size * 8 - 1);
        c.magnitudeMask = c.valueMask & (c.signBit - 1);
    } else {
        c.magnitudeMask = c.valueMask;
    }
    return c;
}

// Little-endian, zero-extended; a set sign bit extends into all 64 bits above the value mask.
int64_t decode(std::span<const uint8_t> bytes, const ValueCoding &c)
{
    uint64_t raw = 0;
    // Stopping at 8 bytes keeps the shift below 64, beyond which it would be undefined.
    for (size_t i = 0; i < bytes.size() && i < 8; ++i)
        raw |= uint64_t(bytes[i]) << (8 * i);
    // For the signed 2-byte brightness, the bytes F6 FF read as 0xFFF6. The sign bit 0x8000 is
    // set, so all bits above the low 16 are filled in and the result is -10.
    if (c.signBit != 0 && (raw & c.signBit) != 0)
        return int64_t(raw | ~c.valueMask);
    return int64_t(raw & c.magnitudeMask);
}

} // namespace

// Rows are looked up by the numeric value of UVCParamID, so their order must match the order of
// the enumerators. A row moved alone would send one control's value to another's selector.
const std::array<UVCControlInfo, kUVCParamCount> &uvcControlTable()
{
    return kControlTable;
}

UVCController::UVCController(uint32_t locationID) : _deviceLocationID(locationID) {}

UVCController::~UVCController() = default;

std::unique_ptr<UVCController> UVCController::initWithLocationID(uint32_t locationID, UVCCameraBus &bus)
{
    std::unique_ptr<UVCController> controller(new UVCController(locationID));
    // The unit IDs come from the descriptors and are needed before generalInit(), which already
    // sends requests addressed with them.
    const std::optional<UVCUnitIDs> ids = discoverUnitIDs(bus.probeBus(), locationID);
    if (!ids)
        return nullptr; // the bus could not be enumerated
    controller->_inputTerminalID = ids->inputTerminalID;
    controller->_processingUnitID = ids->processingUnitID;

    auto devices = bus.cameraDevices();
    if (devices) {
        for (auto &device : *devices) {
            uint32_t location = 0;
            const UsbStatus status = device->getLocationID(location);
            if (status != usbstatus::Success) {
                qCWarning(lcCamera, "CameraControl Error: IOCreatePlugInInterfaceForService returned 0x%08x.", status);
                // A device that cannot tell its location is skipped, so it does not hide the
                // wanted camera further down the list.
                continue;
            }
            if (location != locationID)
                continue;
            controller->_serialNumber = device->serialNumber();
            UsbStatus openStatus = usbstatus::Success;
            controller->_interface = device->openControlInterface(openStatus);
            // No interface together with Success means the device has no video-control interface,
            // which is not logged as an error. In both cases the controller is still returned,
            // with its controls unsupported.
            if (!controller->_interface && openStatus != usbstatus::Success)
                qCWarning(lcCamera, "CameraControl Error: Couldn\u2019t create a control interface for the interface (%08x)",
                          openStatus);
            controller->generalInit();
            return controller;
        }
    }
    qCWarning(lcCamera, "ERR: couldn't create UVCController with locationID %X", locationID);
    return nullptr;
}

// Takes over the transport and skips bus discovery, so the caller has to supply both unit IDs.
std::unique_ptr<UVCController> UVCController::initWithTransport(uint32_t locationID,
                                                                std::unique_ptr<UVCControlTransport> transport,
                                                                int inputTerminalID, int processingUnitID)
{
    std::unique_ptr<UVCController> controller(new UVCController(locationID));
    controller->_inputTerminalID = inputTerminalID;
    controller->_processingUnitID = processingUnitID;
    controller->_interface = std::move(transport);
    controller->generalInit();
    return controller;
}

void UVCController::generalInit()
{
    // The table links must be in place before _populateAllParams(), because each request reads its
    // selector and size through ctrlInfo. The table has static lifetime, so the pointers stay
    // valid.
    for (size_t i = 0; i < _params.size(); ++i)
        _params[i].ctrlInfo = &kControlTable[i];
    if (_interface)
        _interfaceNumber = _interface->interfaceNumber();
    _populateAllParams();
}

UVCControlRequest UVCController::requestFor(uint8_t request, const UVCControlInfo &info) const
{
    UVCControlRequest r;
    r.request = request;
    // Unit 1 in the table stands for the camera terminal and anything else for the processing
    // unit; the real IDs differ between cameras.
    r.unitID = uint8_t(info.unit == 1 ? _inputTerminalID : _processingUnitID);
    r.selector = uint8_t(info.selector);
    r.interfaceNumber = _interfaceNumber;
    return r;
}

int UVCController::_sendControlRequest(const UVCControlRequest &request, std::span<uint8_t> data)
{
    if (!_interface)
        return -1;
    return _interface->controlRequest(request, data);
}

// Sends one GET request and decodes the answer. Returns the number of bytes received, or -1 on
// failure, in which case *value is left untouched.
int UVCController::_requestValType(uint8_t request, const UVCParam &param, int64_t *value)
{
    const UVCControlInfo &info = *param.ctrlInfo;
    const std::optional<ValueCoding> coding = codingFor(info);
    // GET_INFO answers with a single byte of capability bits whatever the size of the control, and
    // that byte is not decoded as a signed value.
    const size_t length = request == uvcrequest::GetInfo ? 1 : size_t(info.size > 0 ? info.size : 0);
    std::vector<uint8_t> buffer(length, 0);
    const int received = _sendControlRequest(requestFor(request, info), buffer);
    if (received <= 0)
        return -1;
    // Only the bytes that arrived are decoded, and the count is capped so the span cannot run past
    // the buffer.
    const size_t n = std::min(size_t(received), buffer.size());
    if (request == uvcrequest::GetInfo)
        *value = buffer[0];
    else if (coding)
        *value = decode(std::span<const uint8_t>(buffer.data(), n), *coding);
    return int(n);
}

bool UVCController::_setBytes(std::span<uint8_t> bytes, const UVCParam &param)
{
    // Only a negative count is a failure; the number of bytes taken is not compared with the
    // number sent.
    return _sendControlRequest(requestFor(uvcrequest::SetCur, *param.ctrlInfo), bytes) >= 0;
}

void UVCController::_populateAllParams()
{
    for (UVCParam &p : _params)
        _populateParam(p);
}

void UVCController::_populateParam(UVCParam &p)
{
    // Replaces whatever was read so far. An actualSize of -1 also makes _pushParamToDevice()
    // refuse later writes.
    auto fail = [&p] {
        p.supported = false;
        p.min = p.max = p.val = p.def = -1;
        p.actualSize = -1;
    };
    const UVCControlInfo &info = *p.ctrlInfo;
    int64_t capabilities = 0;
    // Both reading and writing are required: capabilities 0x0B masked with 0x03 give 0x03 and
    // pass, while a read-only 0x01 is rejected.
    if (_requestValType(uvcrequest::GetInfo, p, &capabilities) <= 0
        || (capabilities & (uvcinfo::SupportsGet | uvcinfo::SupportsSet)) != (uvcinfo::SupportsGet | uvcinfo::SupportsSet))
        return fail();
    p.supported = true;
    if (!codingFor(info))
        return fail();

    const int received = _requestValType(uvcrequest::GetCur, p, &p.val);
    if (received <= 0)
        return fail();
    // The camera's answer length can be shorter than the table's size. If it answers the 4-byte
    // white balance request with 2 bytes, a later 5000 (0x1388) goes out as 88 13.
    p.actualSize = received;
    // Clears the -1 marks or old values, so a control whose table row has no minimum, maximum or
    // default holds 0 there.
    p.min = p.max = p.def = 0;
    // A limit the table promises but the camera does not deliver drops the whole control, since
    // setVal() could not clamp correctly without it.
    if (info.hasMin && _requestValType(uvcrequest::GetMin, p, &p.min) <= 0)
        return fail();
    if (info.hasMax && _requestValType(uvcrequest::GetMax, p, &p.max) <= 0)
        return fail();
    if (info.hasDef && _requestValType(uvcrequest::GetDef, p, &p.def) <= 0)
        return fail();
}

bool UVCController::_pushParamToDevice(UVCParam &p)
{
    // Refuses controls whose setup failed, so the setters need no check of their own.
    if (p.actualSize <= 0)
        return false;
    // The lowest actualSize bytes of the 32-bit value, two's complement for negative values.
    const uint32_t v = uint32_t(int32_t(p.val));
    std::vector<uint8_t> bytes(size_t(p.actualSize), 0);
    // Lowest byte first, so -10 in two bytes is sent as F6 FF. Stopping at 4 keeps the shift
    // inside the 32-bit value; further bytes stay 0.
    for (size_t i = 0; i < bytes.size() && i < 4; ++i)
        bytes[i] = uint8_t(v >> (8 * i));
    return _setBytes(bytes, p);
}

bool UVCController::_resetParamToDefault(UVCParamID id)
{
    UVCParam &p = _params[size_t(id)];
    p.val = p.def;
    return _pushParamToDevice(p);
}

void UVCController::resetParamsToDefaults()
{
    // Goes in table order, so the automatic exposure mode is reset before the exposure time it
    // governs. Results are ignored, and one refused control does not stop the rest.
    for (size_t i = 0; i < _params.size(); ++i)
        _resetParamToDefault(UVCParamID(i));
}

bool UVCController::setVal(int64_t value, UVCParamID id)
{
    UVCParam &p = _params[size_t(id)];
    // With a range of 0 to 100, a value of 150 is sent as 100. A control without a range has both
    // limits at 0, so anything passed here would become 0; such controls need setFlag() or
    // setAutoExposureMode().
    if (value < p.min)
        value = p.min;
    if (value > p.max)
        value = p.max;
    p.val = value;
    return _pushParamToDevice(p);
}

bool UVCController::setFlag(UVCParamID id, bool on)
{
    UVCParam &p = _params[size_t(id)];
    p.val = on ? 1 : 0;
    return _pushParamToDevice(p);
}

bool UVCController::setInterlaced(bool interlaced)
{
    UVCParam &p = _params[size_t(UVCParamID::scanningMode)];
    // The scanning mode control counts the other way round from the argument: 0 is interlaced and
    // 1 is progressive.
    p.val = interlaced ? 0 : 1;
    return _pushParamToDevice(p);
}

bool UVCController::interlaced() const
{
    const UVCParam &p = param(UVCParamID::scanningMode);
    // Without the support check, the cached value of a control that was never read could be taken
    // for a real answer.
    return p.supported && p.val == 0;
}

bool UVCController::setAutoExposureMode(int32_t mode)
{
    UVCParam &p = _params[size_t(UVCParamID::autoExposureMode)];
    // UVC defines the mode as a bitmap with one bit set, so only these four values are accepted.
    // Any other, such as 3, leaves the cached mode alone and the current one is sent again.
    if (mode == 1 || mode == 2 || mode == 4 || mode == 8)
        p.val = mode;
    return _pushParamToDevice(p);
}

int32_t UVCController::autoExposureMode() const
{
    const UVCParam &p = param(UVCParamID::autoExposureMode);
    // 0 is not one of the four modes, so a caller can tell an unsupported control from a real
    // setting.
    return p.supported ? int32_t(p.val) : 0;
}

} // namespace lumavue
