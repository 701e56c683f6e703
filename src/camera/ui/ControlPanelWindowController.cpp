/*
 * Builds the slider panel and keeps it in step with a camera controller in both directions.
 * windowDidLoad copies the controller's stored values into the widgets, at construction and
 * whenever a controller is set; the act methods carry the user's changes to the controller and
 * then emit a signal. The slider index ties together label text, grid row, widget arrays and,
 * through paramOf, the camera control. Moving a slider in code fires the same signal as a drag, so
 * m_loading is raised around such moves to keep them from being written to the camera.
 */
#include "camera/ui/ControlPanelWindowController.h"

#include "widgets/DialogPlacement.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace lumavue {

namespace {

// Indexed by Slider, so the order must follow that enum.
const char *const kSliderLabels[ControlPanelWindowController::SliderCount] = {
    "Exposure", "White balance", "Gain", "Brightness", "Contrast", "Saturation", "Hue", "Sharpness", "Gamma",
    "Backlight compensation", "Power line frequency",
};

// Sliders work in int while control values are 64-bit; clamping first keeps a huge value at the
// nearest end instead of wrapping round.
int toInt(int64_t v)
{
    return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

} // namespace

UVCParamID ControlPanelWindowController::paramOf(Slider which)
{
    // Must list the controls in Slider order. An entry left out at the end would compile and
    // become value 0, which is scanningMode.
    static constexpr UVCParamID kParams[SliderCount] = {
        UVCParamID::exposureTime, UVCParamID::whiteBalance, UVCParamID::gain,      UVCParamID::bright,
        UVCParamID::contrast,     UVCParamID::saturation,   UVCParamID::hue,       UVCParamID::sharpness,
        UVCParamID::gamma,        UVCParamID::backlight,    UVCParamID::powerLine,
    };
    return kParams[which];
}

ControlPanelWindowController::ControlPanelWindowController(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("ControlPanelWindowController"));
    setWindowTitle(tr("Microscope Controls"));
    setAccessibleName(tr("Microscope Controls"));

    auto *grid = new QGridLayout;
    for (int i = 0; i < SliderCount; ++i) {
        const QString name = tr(kSliderLabels[i]);
        auto *label = new QLabel(name + QLatin1Char(':'));
        auto *slider = new QSlider(Qt::Horizontal);
        // The object name comes from the control table and is not translated, unlike the
        // accessible name.
        slider->setObjectName(QString::fromLatin1(uvcControlTable()[size_t(paramOf(Slider(i)))].name));
        slider->setAccessibleName(name);
        slider->setMinimumWidth(220);
        label->setBuddy(slider);
        auto *value = new QLabel;
        value->setMinimumWidth(48);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setAccessibleName(name + tr(" value"));
        grid->addWidget(label, i, 0);
        grid->addWidget(slider, i, 1);
        grid->addWidget(value, i, 2);
        m_sliders[size_t(i)] = slider;
        m_valueLabels[size_t(i)] = value;
        // The number beside the slider follows each change, but the camera is written only when
        // the panel is not moving the slider itself.
        connect(slider, &QSlider::valueChanged, this, [this, i](int v) {
            m_valueLabels[size_t(i)]->setNum(v);
            if (!m_loading)
                sliderAct(i);
        });
    }

    m_autoExposure = new QCheckBox(tr("Auto exposure"));
    m_autoExposure->setAccessibleName(tr("Auto exposure"));
    m_autoWhiteBalance = new QCheckBox(tr("Auto white balance"));
    m_autoWhiteBalance->setAccessibleName(tr("Auto white balance"));
    m_defaults = new QPushButton(tr("Defaults"));
    m_defaults->setAccessibleName(tr("Defaults"));
    m_defaults->setAutoDefault(false);
    // clicked is not emitted by setChecked, so ticking a box in code does not run these handlers
    // and needs no loading flag.
    connect(m_autoExposure, &QCheckBox::clicked, this, [this] { autoExposureAct(); });
    connect(m_autoWhiteBalance, &QCheckBox::clicked, this, [this] { autoWhiteBalanceAct(); });
    connect(m_defaults, &QPushButton::clicked, this, [this] { defaultsAct(); });

    auto *boxes = new QHBoxLayout;
    boxes->addWidget(m_autoExposure);
    boxes->addWidget(m_autoWhiteBalance);
    boxes->addStretch();
    boxes->addWidget(m_defaults);

    // The widgets were made without a parent; installing the layouts makes them children of this
    // panel, which then deletes them.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(boxes);

    // Escape puts the panel away, as it does for dialogs.
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    // No controller is set yet, so this disables the controls until setUvcController is called.
    windowDidLoad();
}

ControlPanelWindowController::~ControlPanelWindowController() = default;

void ControlPanelWindowController::setUvcController(std::shared_ptr<UVCController> controller)
{
    m_uvcController = std::move(controller);
    windowDidLoad();
}

// Hides QWidget::setParent for callers using this class: it takes a window to be placed over, not
// a new owner.
void ControlPanelWindowController::setParent(const QWidget *window) { placeDialogOnParent(this, window); }

int64_t ControlPanelWindowController::controllerValue(Slider which) const
{
    // Needs a controller; callers check for one first.
    const UVCController &c = *m_uvcController;
    switch (which) {
    case Exposure: return c.exposureTime();
    case WhiteBalance: return c.whiteBalance();
    case Gain: return c.gain();
    case Brightness: return c.bright();
    case Contrast: return c.contrast();
    case Saturation: return c.saturation();
    case Hue: return c.hue();
    case Sharpness: return c.sharpness();
    case Gamma: return c.gamma();
    case Backlight: return c.backlight();
    case PowerLine: return c.powerLine();
    default: return 0;
    }
}

bool ControlPanelWindowController::controllerSupports(Slider which) const
{
    return m_uvcController && m_uvcController->param(paramOf(which)).supported;
}

void ControlPanelWindowController::setSliderValue(Slider which, int64_t value)
{
    // The old flag is saved and put back rather than cleared, because windowDidLoad calls this
    // with the flag already raised and must keep it raised for its remaining sliders.
    const bool loading = std::exchange(m_loading, true);
    m_sliders[which]->setValue(toInt(value));
    // Set explicitly because setValue emits nothing when the value does not change: a slider
    // already at 0 that is given 0 would leave a cleared label blank. Reading the slider back
    // shows the value after its range has been applied.
    m_valueLabels[which]->setNum(m_sliders[which]->value());
    m_loading = loading;
}

void ControlPanelWindowController::windowDidLoad()
{
    // Covers the range changes too: setRange can push the old position into the new range, and
    // that move would otherwise be written to the new camera.
    const bool loading = std::exchange(m_loading, true);
    // A new camera starts from a clean panel; the opening only ever ticks boxes.
    for (QSlider *s : m_sliders)
        s->setEnabled(true);
    m_autoExposure->setEnabled(true);
    m_autoWhiteBalance->setEnabled(true);
    m_autoExposure->setChecked(false);
    m_autoWhiteBalance->setChecked(false);
    m_defaults->setEnabled(m_uvcController != nullptr);

    if (!m_uvcController) {
        for (int i = 0; i < SliderCount; ++i) {
            m_sliders[size_t(i)]->setEnabled(false);
            m_valueLabels[size_t(i)]->clear();
        }
        m_autoExposure->setEnabled(false);
        m_autoWhiteBalance->setEnabled(false);
        // The early return must restore the flag as well, or later drags would no longer reach the
        // camera.
        m_loading = loading;
        return;
    }

    UVCController &c = *m_uvcController;
    for (int i = 0; i < SliderCount; ++i) {
        QSlider *s = m_sliders[size_t(i)];
        const UVCParam &p = c.param(paramOf(Slider(i)));
        if (p.supported) {
            // The range goes in before the value, since setValue clamps to the current range. If
            // the camera reports min 5 and max 0, the range becomes 5 to 5.
            s->setRange(toInt(p.min), toInt(std::max(p.min, p.max)));
            setSliderValue(Slider(i), controllerValue(Slider(i)));
        } else {
            s->setEnabled(false);
            m_valueLabels[size_t(i)]->clear();
        }
    }
    if (!c.autoExposureModeSupported()) {
        m_autoExposure->setEnabled(false);
    } else if (c.autoExposureMode() != 0 && c.autoExposureMode() != 1) {
        // Modes 2, 4 and 8 count as automatic; 1 is manual, and 0 leaves the box unticked too. The
        // slider is disabled because the camera then chooses the exposure.
        m_autoExposure->setChecked(true);
        m_sliders[Exposure]->setEnabled(false);
    }
    if (!c.autoWhiteBalanceSupported()) {
        m_autoWhiteBalance->setEnabled(false);
    } else if (c.autoWhiteBalance()) {
        m_autoWhiteBalance->setChecked(true);
        m_sliders[WhiteBalance]->setEnabled(false);
    }
    m_loading = loading;
}

void ControlPanelWindowController::sliderAct(int which)
{
    // This is a public slot taking a plain int, so the index is checked before it reaches the
    // arrays.
    if (!m_uvcController || which < 0 || which >= SliderCount)
        return;
    const UVCParamID id = paramOf(Slider(which));
    m_uvcController->setVal(m_sliders[size_t(which)]->value(), id);
    // Reports the value the controller stored, which may have been clamped, rather than the
    // slider's position.
    emit controlChanged(int(id), m_uvcController->param(id).val);
}

void ControlPanelWindowController::autoExposureAct()
{
    if (!m_uvcController)
        return;
    UVCController &c = *m_uvcController;
    // The box has already changed state when clicked arrives, so this is the new setting.
    if (m_autoExposure->isChecked()) {
        m_sliders[Exposure]->setEnabled(false);
        c.setAutoExposureMode(2);
        emit controlChanged(int(UVCParamID::autoExposureMode), 2);
        return;
    }
    m_sliders[Exposure]->setEnabled(c.exposureTimeSupported());
    // Moves the slider under the loading flag, so nothing is written while the camera is still in
    // automatic mode.
    setSliderValue(Exposure, c.exposureTime());
    // Manual mode has to come first: a UVC camera rejects an exposure time while it controls
    // exposure itself.
    c.setAutoExposureMode(1);
    // The camera may have metered another exposure meanwhile: write the one the slider shows.
    c.setExposureTime(c.exposureTime());
    emit controlChanged(int(UVCParamID::autoExposureMode), 1);
    if (c.exposureTimeSupported())
        emit controlChanged(int(UVCParamID::exposureTime), c.exposureTime());
}

void ControlPanelWindowController::autoWhiteBalanceAct()
{
    if (!m_uvcController)
        return;
    UVCController &c = *m_uvcController;
    if (m_autoWhiteBalance->isChecked()) {
        m_sliders[WhiteBalance]->setEnabled(false);
        c.setAutoWhiteBalance(true);
        emit controlChanged(int(UVCParamID::autoWhiteBalance), 1);
        return;
    }
    m_sliders[WhiteBalance]->setEnabled(c.whiteBalanceSupported());
    setSliderValue(WhiteBalance, c.whiteBalance());
    // Same order as for exposure: automatic off first, then the stored white balance is written,
    // since the camera does not accept one while it adjusts it itself.
    c.setAutoWhiteBalance(false);
    c.setWhiteBalance(c.whiteBalance());
    emit controlChanged(int(UVCParamID::autoWhiteBalance), 0);
    if (c.whiteBalanceSupported())
        emit controlChanged(int(UVCParamID::whiteBalance), c.whiteBalance());
}

void ControlPanelWindowController::defaultsAct()
{
    if (!m_uvcController)
        return;
    UVCController &c = *m_uvcController;
    // Runs before the automatic modes are switched on, because the reset covers those two controls
    // as well and would replace the modes set below.
    c.resetParamsToDefaults();
    // A box whose control the camera lacks stays as it is: there is no automatic mode to turn on.
    if (c.autoExposureModeSupported()) {
        m_autoExposure->setChecked(true);
        m_sliders[Exposure]->setEnabled(false);
        // setChecked does not trigger autoExposureAct, so the mode is written here.
        c.setAutoExposureMode(2);
    }
    if (c.autoWhiteBalanceSupported()) {
        m_autoWhiteBalance->setChecked(true);
        m_sliders[WhiteBalance]->setEnabled(false);
        c.setAutoWhiteBalance(true);
    }
    for (int i = 0; i < SliderCount; ++i) {
        // Unsupported sliders are skipped, which keeps their value labels blank.
        if (controllerSupports(Slider(i)))
            setSliderValue(Slider(i), controllerValue(Slider(i)));
    }
    // One signal stands for the whole reset; the slider moves above happen under the loading flag
    // and emit no controlChanged.
    emit defaultsRestored();
}

} // namespace lumavue
