/*
 * Builds the options dialog and moves values between its widgets and the shared preferences. The
 * constructor creates and wires the widgets, then calls windowDidLoad to fill them. Colours, text
 * size, photo format and scale bar settings stay in the widgets until okClicked copies them back,
 * saves and posts the change notification. The folder takes a path of its own: folderClicked
 * writes it to the preferences and the store at once, so Cancel does not undo it. OK and Cancel
 * both finish by emitting dialogDidEnd.
 */
#include "settings/ui/OptionsWindowController.h"

#include "settings/PreferencesNotifier.h"
#include "widgets/DialogButtons.h"
#include "widgets/DialogPlacement.h"

#include <QColorDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace lumavue {

namespace {

QColor toQColor(const RGBColor &c) { return QColor::fromRgbF(c.red, c.green, c.blue); }
RGBColor toRGB(const QColor &c) { return {float(c.redF()), float(c.greenF()), float(c.blueF())}; }

} // namespace

// Returns an empty string when the user cancels, which folderClicked relies on to leave the folder
// alone.
QString chooseFolder(QWidget *parent, const QString &message)
{
    // The non-native dialog is the same on every desktop and offers "Create New Folder".
    return QFileDialog::getExistingDirectory(parent, message, QString(),
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

ColorWell::ColorWell(QWidget *parent) : QPushButton(parent)
{
    setMinimumSize(56, 24);
    connect(this, &QPushButton::clicked, this, &ColorWell::pick);
}

// The stored colour is what okClicked reads back; the style sheet and tooltip only display it, as
// #rrggbb without alpha.
void ColorWell::setColor(const QColor &color)
{
    m_color = color;
    setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #777;").arg(color.name()));
    setToolTip(color.name());
}

void ColorWell::pick()
{
    const QColor chosen = QColorDialog::getColor(m_color, this, accessibleName());
    // A cancelled colour dialog returns an invalid colour, and the well then keeps the one it has.
    if (chosen.isValid())
        setColor(chosen);
}

OptionsWindowController::OptionsWindowController(Preferences &preferences, QWidget *parent)
    : QDialog(parent, Qt::Tool), m_preferences(preferences), m_folderChooser(chooseFolder)
{
    setObjectName(QStringLiteral("OptionsWindowController"));
    setWindowTitle(tr("Options"));
    setModal(false);

    // The object name is a fixed, untranslated identifier; the translated label also becomes the
    // title of the colour dialog in pick.
    auto makeWell = [this](const char *name, const QString &label) {
        auto *well = new ColorWell(this);
        well->setObjectName(QLatin1String(name));
        well->setAccessibleName(label);
        return well;
    };
    m_gridColorFld = makeWell("gridColorFld", tr("Reticle colour"));
    m_lineColorFld = makeWell("lineColorFld", tr("Line colour"));
    m_textColorFld = makeWell("textColorFld", tr("Text colour"));
    m_textSizeFld = new QComboBox(this);
    m_textSizeFld->setObjectName(QStringLiteral("textSizeFld"));
    m_textSizeFld->setAccessibleName(tr("Text size"));
    m_folderFld = new QPushButton(this);
    m_folderFld->setObjectName(QStringLiteral("folderFld"));
    m_folderFld->setAccessibleName(tr("Folder for photos and movies"));
    m_folderFld->setMinimumWidth(260);
    m_photoFormatFld = new QComboBox(this);
    m_photoFormatFld->setObjectName(QStringLiteral("photoFormatFld"));
    m_photoFormatFld->setAccessibleName(tr("Photo format"));

    m_scaleBarFld = new QCheckBox(tr("Burn a scale bar into photos of a calibrated picture"), this);
    m_scaleBarFld->setObjectName(QStringLiteral("scaleBarFld"));
    m_scaleBarFld->setAccessibleName(tr("Scale bar on photos"));
    m_scaleBarCornerFld = new QComboBox(this);
    m_scaleBarCornerFld->setObjectName(QStringLiteral("scaleBarCornerFld"));
    m_scaleBarCornerFld->setAccessibleName(tr("Scale bar corner"));
    connect(m_scaleBarFld, &QCheckBox::toggled, m_scaleBarCornerFld, &QWidget::setEnabled);

    auto *form = new QFormLayout;
    form->addRow(tr("Reticle colour:"), m_gridColorFld);
    form->addRow(tr("Line colour:"), m_lineColorFld);
    form->addRow(tr("Text colour:"), m_textColorFld);
    form->addRow(tr("Text size:"), m_textSizeFld);
    form->addRow(tr("Folder:"), m_folderFld);
    form->addRow(tr("Photo format:"), m_photoFormatFld);
    form->addRow(tr("Scale bar:"), m_scaleBarFld);
    form->addRow(tr("Scale bar corner:"), m_scaleBarCornerFld);

    const OkCancelButtons buttons = makeOkCancelButtons(this);
    m_okButton = buttons.ok;
    m_cancelButton = buttons.cancel;

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons.box);

    connect(m_okButton, &QPushButton::clicked, this, &OptionsWindowController::okClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &OptionsWindowController::cancelClicked);
    connect(m_folderFld, &QPushButton::clicked, this, &OptionsWindowController::folderClicked);
    // Must come after all the widgets are created, since it fills them through the member
    // pointers.
    windowDidLoad();
}

// May be called again to put the widgets back to the current preferences. The combo boxes are
// cleared first, or their entries would double.
void OptionsWindowController::windowDidLoad()
{
    m_gridColorFld->setColor(toQColor(m_preferences.gridColor));
    m_lineColorFld->setColor(toQColor(m_preferences.lineColor));
    m_textColorFld->setColor(toQColor(m_preferences.textColor));
    m_textSizeFld->clear();
    for (int size = 12; size <= 48; ++size)
        m_textSizeFld->addItem(QString::number(size));
    // Entry i stands for size i + 12, so a stored 26 selects index 14. A size outside the list is
    // clamped: 60 selects 48, at index 36, and OK then stores 48.
    m_textSizeFld->setCurrentIndex(std::clamp(m_preferences.textSize, 12, 48) - 12);
    m_folderFld->setText(m_preferences.url.value_or(QString()));
    m_photoFormatFld->clear();
    m_photoFormatFld->addItems({QStringLiteral("JPG"), QStringLiteral("PNG")});
    // A stored format outside 0 and 1 is taken as PNG, as the photo naming does.
    m_photoFormatFld->setCurrentIndex(m_preferences.imagePNG == 0 ? 0 : 1);
    m_scaleBarCornerFld->clear();
    // The position of each entry is the stored corner number, so reordering them would change the
    // meaning of saved settings.
    m_scaleBarCornerFld->addItems({tr("Bottom right"), tr("Bottom left"), tr("Top right"), tr("Top left")});
    m_scaleBarCornerFld->setCurrentIndex(std::clamp(m_preferences.scaleBarCorner, 0, 3));
    m_scaleBarFld->setChecked(m_preferences.scaleBarOnPhotos);
    // Set directly because toggled fires only on a change: a box that was unticked and stays so
    // would leave the corner list enabled.
    m_scaleBarCornerFld->setEnabled(m_preferences.scaleBarOnPhotos);
}

void OptionsWindowController::setParentWindow(const QWidget *window) { placeDialogOnParent(this, window); }

// The order matters: the fields are filled before save writes them, and the notification follows
// so that listeners read the new values.
void OptionsWindowController::okClicked()
{
    m_preferences.gridColor = toRGB(m_gridColorFld->color());
    m_preferences.lineColor = toRGB(m_lineColorFld->color());
    m_preferences.textColor = toRGB(m_textColorFld->color());
    // Reverses the offset from windowDidLoad: index 0 is size 12.
    m_preferences.textSize = m_textSizeFld->currentIndex() + 12;
    m_preferences.imagePNG = m_photoFormatFld->currentIndex();
    m_preferences.scaleBarOnPhotos = m_scaleBarFld->isChecked();
    m_preferences.scaleBarCorner = m_scaleBarCornerFld->currentIndex();
    m_preferences.save();
    PreferencesNotifier::instance().postPreferencesDidChange(this);
    close();
    // Emitted last, because the owner may drop the dialog in response.
    emit dialogDidEnd();
}

void OptionsWindowController::cancelClicked()
{
    close();
    emit dialogDidEnd();
}

void OptionsWindowController::folderClicked()
{
    // Calling an empty std::function would throw, so a missing chooser counts as a cancelled
    // prompt.
    const QString folder = m_folderChooser ? m_folderChooser(this, tr("Choose path to save image and video files"))
                                           : QString();
    if (folder.isEmpty())
        return;
    m_preferences.url = QDir(folder).absolutePath();
    // Needed here because save leaves the folder out. No change notification is posted for a new
    // folder.
    m_preferences.saveURL();
    m_folderFld->setText(*m_preferences.url);
}

} // namespace lumavue
