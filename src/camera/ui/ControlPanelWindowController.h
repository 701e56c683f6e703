#pragma once

// A small floating window with which the user adjusts the microscope camera's image controls:
// eleven sliders, the automatic exposure and white balance boxes, and a button that returns
// everything to the camera's defaults. It follows the device that is open: handed a new
// controller it re-reads that camera; without one every control is disabled.

#include "camera/UVCController.h"

#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace lumavue {

class ControlPanelWindowController : public QWidget {
    Q_OBJECT
public:
    // The panel's sliders in the order the opening and the defaults button visit them.
    enum Slider { Exposure, WhiteBalance, Gain, Brightness, Contrast, Saturation, Hue, Sharpness, Gamma, Backlight,
                  PowerLine, SliderCount };

    explicit ControlPanelWindowController(QWidget *parent = nullptr);
    ~ControlPanelWindowController() override;

    // Shared with the main window, which owns the open device's controller. Reads the camera's
    // values into the controls (or disables them all when `controller` is null).
    void setUvcController(std::shared_ptr<UVCController> controller);
    UVCController *uvcController() const { return m_uvcController.get(); }

    // Centres the panel horizontally over `window`, its top edge 77 points below the window's.
    void setParent(const QWidget *window);

    QSlider *slider(Slider which) const { return m_sliders[which]; }
    QSlider *exposure_() const { return m_sliders[Exposure]; }
    QSlider *whiteBalance_() const { return m_sliders[WhiteBalance]; }
    QSlider *gain_() const { return m_sliders[Gain]; }
    QSlider *brightness_() const { return m_sliders[Brightness]; }
    QCheckBox *autoExposure_() const { return m_autoExposure; }
    QCheckBox *autoWhiteBalance_() const { return m_autoWhiteBalance; }
    QPushButton *defaultsButton() const { return m_defaults; }

    static UVCParamID paramOf(Slider which);

signals:
    // A value the user set, after the camera's clamping (automatic modes as their UVC values).
    void controlChanged(int paramID, qint64 value);
    // The user returned the camera to its defaults.
    void defaultsRestored();

public slots:
    void sliderAct(int which);
    void autoExposureAct();
    void autoWhiteBalanceAct();
    void defaultsAct();

private:
    void windowDidLoad();
    void setSliderValue(Slider which, int64_t value);
    int64_t controllerValue(Slider which) const;
    bool controllerSupports(Slider which) const;

    std::shared_ptr<UVCController> m_uvcController;
    std::array<QSlider *, SliderCount> m_sliders{};
    std::array<QLabel *, SliderCount> m_valueLabels{};
    QCheckBox *m_autoExposure = nullptr;
    QCheckBox *m_autoWhiteBalance = nullptr;
    QPushButton *m_defaults = nullptr;
    bool m_loading = false; // true while the panel itself moves the controls
};

} // namespace lumavue
