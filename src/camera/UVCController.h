#pragma once

// Drives the image controls of one USB Video Class camera with class control requests to its
// camera terminal and processing unit. Everything is synchronous on the calling thread; the
// transports bound each request with a short time-out.

#include "camera/UVCControlTransport.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace lumavue {

// Constant description of one control.
struct UVCControlInfo {
    int32_t unit;     // 1: camera terminal, anything else: processing unit
    int32_t selector; // UVC control selector
    int32_t size;     // bytes asked for by GET requests (not always the UVC field width)
    bool hasMin;
    bool hasMax;
    bool hasDef;
    bool isSigned;
    bool isRelative;
    const char *name; // for diagnostics and the remembered settings
};

// One control's state as last read or set.
struct UVCParam {
    bool supported = false;
    int64_t min = 0;
    int64_t max = 0;
    int64_t val = 0;
    int64_t def = 0;
    int32_t actualSize = 0; // bytes the camera answered GET_CUR with; the length of every SET_CUR
    const UVCControlInfo *ctrlInfo = nullptr;
};

// The 24 controls in field order; every operation over all records visits them in this order.
enum class UVCParamID {
    scanningMode,
    autoExposureMode,
    autoExposurePriority,
    exposureTime,
    iris,
    autoFocus,
    focus,
    zoom,
    panTilt,
    panTiltRel,
    roll,
    rollRel,
    backlight,
    bright,
    contrast,
    gain,
    powerLine,
    autoHue,
    hue,
    saturation,
    sharpness,
    gamma,
    autoWhiteBalance,
    whiteBalance,
};
constexpr int kUVCParamCount = 24;

// The shared constant control table, indexed by UVCParamID.
const std::array<UVCControlInfo, kUVCParamCount> &uvcControlTable();

class UVCController
{
public:
    // Finds the camera with the USB location ID on `bus`, discovers its camera terminal and
    // processing unit IDs and reads every control. Null when the bus cannot be enumerated or no
    // device has the location ID. A camera whose video-control interface cannot be reached
    // still yields a controller, with every control unsupported.
    static std::unique_ptr<UVCController> initWithLocationID(uint32_t locationID, UVCCameraBus &bus);
    // For a transport already at hand (no discovery): the IDs given, then every control read.
    static std::unique_ptr<UVCController> initWithTransport(uint32_t locationID, std::unique_ptr<UVCControlTransport> transport,
                                                            int inputTerminalID = 1, int processingUnitID = 2);
    ~UVCController();
    UVCController(const UVCController &) = delete;
    UVCController &operator=(const UVCController &) = delete;

    uint32_t deviceLocationID() const { return _deviceLocationID; }
    uint8_t interfaceNumber() const { return _interfaceNumber; }
    int32_t inputTerminalID() const { return _inputTerminalID; }
    int32_t processingUnitID() const { return _processingUnitID; }
    bool hasInterface() const { return _interface != nullptr; }
    // The device's serial number as the platform reports it; empty when it has none.
    const std::string &serialNumber() const { return _serialNumber; }
    const UVCParam &param(UVCParamID id) const { return _params[size_t(id)]; }

    // Bulk operations.
    void resetParamsToDefaults();
    // Clamps to [min, max] (max wins when min > max), stores and writes the value.
    bool setVal(int64_t value, UVCParamID id);

    // Ranged controls.
    bool setExposureTime(int64_t v) { return setVal(v, UVCParamID::exposureTime); }
    int64_t exposureTime() const { return rangedValue(UVCParamID::exposureTime); }
    bool exposureTimeSupported() const { return supported(UVCParamID::exposureTime); }
    bool resetExposureTime() { return _resetParamToDefault(UVCParamID::exposureTime); }
    // Unguarded: the stored values even when the control is unsupported (-1 then).
    int64_t minExposureTime() const { return param(UVCParamID::exposureTime).min; }
    int64_t maxExposureTime() const { return param(UVCParamID::exposureTime).max; }

    bool setBacklight(int64_t v) { return setVal(v, UVCParamID::backlight); }
    int64_t backlight() const { return rangedValue(UVCParamID::backlight); }
    bool backlightSupported() const { return supported(UVCParamID::backlight); }
    bool resetBacklight() { return _resetParamToDefault(UVCParamID::backlight); }
    int64_t minBacklight() const { return rangedMin(UVCParamID::backlight); }
    int64_t maxBacklight() const { return rangedMax(UVCParamID::backlight); }

    bool setBright(int64_t v) { return setVal(v, UVCParamID::bright); }
    int64_t bright() const { return rangedValue(UVCParamID::bright); }
    bool brightSupported() const { return supported(UVCParamID::bright); }
    bool resetBright() { return _resetParamToDefault(UVCParamID::bright); }
    int64_t minBright() const { return rangedMin(UVCParamID::bright); }
    int64_t maxBright() const { return rangedMax(UVCParamID::bright); }

    bool setContrast(int64_t v) { return setVal(v, UVCParamID::contrast); }
    int64_t contrast() const { return rangedValue(UVCParamID::contrast); }
    bool contrastSupported() const { return supported(UVCParamID::contrast); }
    bool resetContrast() { return _resetParamToDefault(UVCParamID::contrast); }
    int64_t minContrast() const { return rangedMin(UVCParamID::contrast); }
    int64_t maxContrast() const { return rangedMax(UVCParamID::contrast); }

    bool setGain(int64_t v) { return setVal(v, UVCParamID::gain); }
    int64_t gain() const { return rangedValue(UVCParamID::gain); }
    bool gainSupported() const { return supported(UVCParamID::gain); }
    bool resetGain() { return _resetParamToDefault(UVCParamID::gain); }
    int64_t minGain() const { return rangedMin(UVCParamID::gain); }
    int64_t maxGain() const { return rangedMax(UVCParamID::gain); }

    bool setPowerLine(int64_t v) { return setVal(v, UVCParamID::powerLine); }
    int64_t powerLine() const { return rangedValue(UVCParamID::powerLine); }
    bool powerLineSupported() const { return supported(UVCParamID::powerLine); }
    bool resetPowerLine() { return _resetParamToDefault(UVCParamID::powerLine); }
    int64_t minPowerLine() const { return rangedMin(UVCParamID::powerLine); }
    int64_t maxPowerLine() const { return rangedMax(UVCParamID::powerLine); }

    bool setHue(int64_t v) { return setVal(v, UVCParamID::hue); }
    int64_t hue() const { return rangedValue(UVCParamID::hue); }
    bool hueSupported() const { return supported(UVCParamID::hue); }
    bool resetHue() { return _resetParamToDefault(UVCParamID::hue); }
    int64_t minHue() const { return rangedMin(UVCParamID::hue); }
    int64_t maxHue() const { return rangedMax(UVCParamID::hue); }

    bool setSaturation(int64_t v) { return setVal(v, UVCParamID::saturation); }
    int64_t saturation() const { return rangedValue(UVCParamID::saturation); }
    bool saturationSupported() const { return supported(UVCParamID::saturation); }
    bool resetSaturation() { return _resetParamToDefault(UVCParamID::saturation); }
    int64_t minSaturation() const { return rangedMin(UVCParamID::saturation); }
    int64_t maxSaturation() const { return rangedMax(UVCParamID::saturation); }

    bool setSharpness(int64_t v) { return setVal(v, UVCParamID::sharpness); }
    int64_t sharpness() const { return rangedValue(UVCParamID::sharpness); }
    bool sharpnessSupported() const { return supported(UVCParamID::sharpness); }
    bool resetSharpness() { return _resetParamToDefault(UVCParamID::sharpness); }
    int64_t minSharpness() const { return rangedMin(UVCParamID::sharpness); }
    int64_t maxSharpness() const { return rangedMax(UVCParamID::sharpness); }

    bool setGamma(int64_t v) { return setVal(v, UVCParamID::gamma); }
    int64_t gamma() const { return rangedValue(UVCParamID::gamma); }
    bool gammaSupported() const { return supported(UVCParamID::gamma); }
    bool resetGamma() { return _resetParamToDefault(UVCParamID::gamma); }
    int64_t minGamma() const { return rangedMin(UVCParamID::gamma); }
    int64_t maxGamma() const { return rangedMax(UVCParamID::gamma); }

    bool setWhiteBalance(int64_t v) { return setVal(v, UVCParamID::whiteBalance); }
    int64_t whiteBalance() const { return rangedValue(UVCParamID::whiteBalance); }
    bool whiteBalanceSupported() const { return supported(UVCParamID::whiteBalance); }
    bool resetWhiteBalance() { return _resetParamToDefault(UVCParamID::whiteBalance); }
    // Unguarded, like the exposure time pair.
    int64_t minWhiteBalance() const { return param(UVCParamID::whiteBalance).min; }
    int64_t maxWhiteBalance() const { return param(UVCParamID::whiteBalance).max; }

    // Flags: true is stored as 1, false as 0; a flag reads true only when supported and 1.
    bool setAutoWhiteBalance(bool on) { return setFlag(UVCParamID::autoWhiteBalance, on); }
    bool autoWhiteBalance() const { return flag(UVCParamID::autoWhiteBalance); }
    bool autoWhiteBalanceSupported() const { return supported(UVCParamID::autoWhiteBalance); }
    bool resetAutoWhiteBalance() { return _resetParamToDefault(UVCParamID::autoWhiteBalance); }

    bool setAutoHue(bool on) { return setFlag(UVCParamID::autoHue, on); }
    bool autoHue() const { return flag(UVCParamID::autoHue); }
    bool autoHueSupported() const { return supported(UVCParamID::autoHue); }
    bool resetAutoHue() { return _resetParamToDefault(UVCParamID::autoHue); }

    bool setAutoExposurePriority(bool on) { return setFlag(UVCParamID::autoExposurePriority, on); }
    bool autoExposurePriority() const { return flag(UVCParamID::autoExposurePriority); }
    bool autoExposurePrioritySupported() const { return supported(UVCParamID::autoExposurePriority); }
    bool resetAutoExposurePriority() { return _resetParamToDefault(UVCParamID::autoExposurePriority); }

    // Scanning mode in the UVC sense: 0 interlaced, 1 progressive.
    bool setInterlaced(bool interlaced);
    bool interlaced() const;
    bool interlacedSupported() const { return supported(UVCParamID::scanningMode); }
    bool resetInterlaced() { return _resetParamToDefault(UVCParamID::scanningMode); }

    // Modes 1 manual, 2 auto, 4 shutter priority, 8 aperture priority; any other value re-sends
    // the stored mode.
    bool setAutoExposureMode(int32_t mode);
    int32_t autoExposureMode() const;
    bool autoExposureModeSupported() const { return supported(UVCParamID::autoExposureMode); }
    bool resetAutoExposureMode() { return _resetParamToDefault(UVCParamID::autoExposureMode); }

private:
    explicit UVCController(uint32_t locationID);

    bool supported(UVCParamID id) const { return param(id).supported; }
    int64_t rangedValue(UVCParamID id) const { return supported(id) ? param(id).val : 0; }
    int64_t rangedMin(UVCParamID id) const { return supported(id) ? param(id).min : 0; }
    int64_t rangedMax(UVCParamID id) const { return supported(id) ? param(id).max : 0; }
    bool flag(UVCParamID id) const { return supported(id) && param(id).val == 1; }
    bool setFlag(UVCParamID id, bool on);

    void generalInit();
    int _sendControlRequest(const UVCControlRequest &request, std::span<uint8_t> data);
    // Bytes received (the value decoded into *value), or -1.
    int _requestValType(uint8_t request, const UVCParam &param, int64_t *value);
    bool _setBytes(std::span<uint8_t> bytes, const UVCParam &param);
    void _populateAllParams();
    void _populateParam(UVCParam &param);
    bool _pushParamToDevice(UVCParam &param);
    bool _resetParamToDefault(UVCParamID id);
    UVCControlRequest requestFor(uint8_t request, const UVCControlInfo &info) const;

    std::unique_ptr<UVCControlTransport> _interface;
    uint32_t _deviceLocationID = 0;
    uint8_t _interfaceNumber = 0;
    int32_t _inputTerminalID = 1;
    int32_t _processingUnitID = 2;
    std::array<UVCParam, kUVCParamCount> _params;
    std::string _serialNumber;
};

} // namespace lumavue
