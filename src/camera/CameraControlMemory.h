#pragma once

// Remembers the image controls a user set per microscope, so that a replugged or restarted
// camera gets them back. A microscope is known by vendor, product and serial number, or by its
// USB location when it has no serial number.

#include "camera/UVCController.h"

#include <QString>

#include <cstdint>
#include <map>
#include <string>

namespace lumavue {

class KeyValueStore;

struct MicroscopeIdentity {
    uint16_t vendorID = 0;
    uint16_t productID = 0;
    std::string serialNumber; // empty when the device has none
    uint32_t locationID = 0;

    // The settings key: "cameraControls.046d_0825_<serial>" or "cameraControls.046d_0825_at_01230000".
    // Serial-number characters other than letters and digits are hex-escaped, so any text a
    // device reports stays one plain key.
    QString settingsKey() const;
};

// The controls the panel offers, in field order (automatic modes before the values they govern).
bool isRememberedControl(UVCParamID id);

class CameraControlMemory
{
public:
    explicit CameraControlMemory(KeyValueStore &store) : m_store(store) {}

    void remember(const MicroscopeIdentity &microscope, UVCParamID id, int64_t value);
    // Forgets everything remembered for the microscope.
    void forget(const MicroscopeIdentity &microscope);
    std::map<UVCParamID, int64_t> recall(const MicroscopeIdentity &microscope) const;
    // Writes the remembered values to the camera in field order; returns how many were sent.
    int reapply(const MicroscopeIdentity &microscope, UVCController &controller) const;

    // The stored text form: "bright=10;contrast=20"; unknown names and malformed entries are
    // skipped when read.
    static QString toText(const std::map<UVCParamID, int64_t> &values);
    static std::map<UVCParamID, int64_t> fromText(const QString &text);

private:
    KeyValueStore &m_store;
};

} // namespace lumavue
