#pragma once

#include "measure/CalibrationLine.h"
#include "measure/PointerInteraction.h"
#include "measure/Reticles.h"
#include "measure/ShapeModel.h"

#include <cstdint>
#include <string>

namespace lumavue {

// What the calibration line needs from the view: the visible part of the picture and a way to
// have every overlay drawn again.
class DecorationsHost {
public:
    virtual ~DecorationsHost() = default;
    virtual double viewLocationX() const = 0;
    virtual double containerWidth() const = 0;
    // Full rebuild of the overlay arrays.
    virtual void rebuildOverlays() = 0;
};

// The overlays that belong to no figure, and the calibration state of the view: the reticle, the
// calibration line with its handles, the pixels per unit and the unit every label is stated in.
// Main thread only.
class ViewDecorations final : public OverlayDecorations, public CalibrationPointerTarget {
public:
    ViewDecorations(ShapeModel& model, DecorationsHost& host);

    // ---- calibration state
    // ppu >= -1 replaces the pixels per unit (<= 0: uncalibrated), a value below -1 keeps it;
    // unit code 0 is "mm", any other "μm". Recomputes the reticle division; the caller rebuilds.
    void setCalibration(float pixelsPerUnit, int32_t unitCode);
    float pixelsPerUnit() const { return m_pixelsPerUnit; }
    const std::string& unit() const { return m_unit; }
    int32_t unitCode() const { return m_unit == "mm" ? 0 : 1; }
    const GridDivision& division() const { return m_division; }

    // ---- reticle (0 none, 1 crosshair, 2 grid, 3 concentric rings)
    void setScaleType(int32_t type) { m_scaleType = type; }
    int32_t scaleType() const { return m_scaleType; }

    // ---- calibration line; the caller switches to the 1:1 step and rebuilds.
    void startCalibration(int32_t containerWidth, int32_t textureWidth);
    void stopCalibration();
    int32_t showCalibrationLine() const { return m_line.showCalibrationLine; }
    int32_t calibrationLineLen() const { return m_line.length; }
    const CalibrationLine& calibrationLine() const { return m_line; }

    // OverlayDecorations
    bool showsCalibrationLine() const override { return m_line.showCalibrationLine != 0; }
    void drawCalibrationLine(MyDataArray<PointVertex>& lines, MyDataArray<PointVertex>& points,
                             const ClipSpace& clip) override;
    void drawReticle(MyDataArray<PointVertex>& lines, MyDataArray<PointVertex>& points,
                     const ClipSpace& clip) override;

    // CalibrationPointerTarget
    bool calibrationInProgress() const override { return m_line.showCalibrationLine != 0; }
    void calibrationMouseDown(const PointerEvent& event) override;
    void calibrationMouseDragged(const PointerEvent& event) override;
    void calibrationMouseMoved(const PointerEvent& event) override;

private:
    ShapeModel& m_model;
    DecorationsHost& m_host;

    float m_pixelsPerUnit = -1.0f;
    std::string m_unit = "mm";
    GridDivision m_division;
    int32_t m_scaleType = ReticleNone;
    CalibrationLine m_line;
    Point2D m_pressScreenPoint;
};

} // namespace lumavue
