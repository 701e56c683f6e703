#pragma once

namespace lumavue {

// Told when the calibrate dialog is finished: the slot, the typed length (0 for a cancel) and
// the unit (0 mm, 1 μm).
class CalibrationDelegate {
public:
    virtual ~CalibrationDelegate() = default;
    virtual void calibrationCompleted(int slot, double length, int unit) = 0;
};

// Told when the list dialog ends with Calibrate (calibrate true) or Apply (false) on a slot
// (-1 for no selection).
class CalibrationListDelegate {
public:
    virtual ~CalibrationListDelegate() = default;
    virtual void calibrationListCompleted(int slot, bool calibrate) = 0;
};

} // namespace lumavue
