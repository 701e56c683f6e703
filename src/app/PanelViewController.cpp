/*
 * Builds the side panel and keeps its controls in step with the microscope catalogue, the preview
 * view and the list of saved files. User actions go out to the controller, its commands or the
 * preview view, and the refresh methods then read the resulting state back instead of trusting the
 * control. Row numbers tie the widgets to their data: the device list follows the catalogue order
 * and the file table follows the saved files list. The controller and the preview view are set
 * from outside, and view() has to run before the controls exist.
 */
#include "app/PanelViewController.h"

#include "app/AppResources.h"
#include "app/FileFlows.h"
#include "app/FileNames.h"
#include "app/PreviewWindowController.h"
#include "app/WindowCommands.h"
#include "preview/view/PreviewView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lumavue {

namespace {

constexpr int kPreviewWidth = 222;

// A null pointer matches nothing, not even another null, so callers need no null checks of their
// own.
bool sameSize(const ResolutionPtr &a, const ResolutionPtr &b)
{
    return a && b && a->width == b->width && a->height == b->height;
}

} // namespace

PanelViewController::PanelViewController(QObject *parent) : QObject(parent) {}

PanelViewController::~PanelViewController() = default;

int PanelViewController::mapZoom100(int index)
{
    // Step 3 gives 125, while -1 or 6 falls back to 100. The slider range set in view() covers
    // exactly these six entries, so change both together.
    static constexpr int percent[] = {50, 75, 100, 125, 150, 200};
    return index >= 0 && index < 6 ? percent[index] : 100;
}

// Builds the widgets on the first call and returns the same widget afterwards. It starts without a
// parent and this class does not delete it, so ownership rests with the parent it is given later.
QWidget *PanelViewController::view()
{
    if (m_view)
        return m_view;
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("PanelViewController"));
    m_view->setStyleSheet(QStringLiteral("QLabel, QCheckBox { color: #e6e1ee; }"));
    auto *layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(14, 16, 14, 16);
    layout->setSpacing(8);
    auto heading = [&](const QString &text) {
        auto *label = new QLabel(text, m_view);
        label->setStyleSheet(QStringLiteral("color: #b9a9d6; font-weight: bold;"));
        layout->addWidget(label);
    };

    heading(tr("Microscope"));
    m_device = new QComboBox(m_view);
    m_device->setObjectName(QStringLiteral("device_"));
    m_device->setAccessibleName(tr("Microscope"));
    layout->addWidget(m_device);
    m_resolution = new QComboBox(m_view);
    m_resolution->setObjectName(QStringLiteral("resolution_"));
    m_resolution->setAccessibleName(tr("Resolution"));
    layout->addWidget(m_resolution);

    auto *buttons = new QHBoxLayout;
    m_picture = new QPushButton(AppResources::toolbarImage(QStringLiteral("Photo")), tr("Photo"), m_view);
    m_picture->setObjectName(QStringLiteral("pictureButton"));
    m_picture->setAccessibleName(tr("Take photo"));
    m_picture->setToolTip(tr("Take a photo (Space)"));
    m_video = new QPushButton(AppResources::toolbarImage(QStringLiteral("Video")), tr("Movie"), m_view);
    m_video->setObjectName(QStringLiteral("videoButton"));
    m_video->setAccessibleName(tr("Record movie"));
    m_video->setToolTip(tr("Record a movie"));
    for (QPushButton *b : {m_picture, m_video}) {
        b->setFocusPolicy(Qt::NoFocus); // Space stays the photo key, not a button press
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    heading(tr("Zoom"));
    auto *zoomRow = new QHBoxLayout;
    m_ratio = new QSlider(Qt::Horizontal, m_view);
    m_ratio->setObjectName(QStringLiteral("ratio_"));
    m_ratio->setAccessibleName(tr("Zoom"));
    m_ratio->setRange(0, 5);
    m_ratio->setPageStep(1);
    m_ratio->setTickPosition(QSlider::TicksBelow);
    m_ratio->setTickInterval(1);
    m_ratioText = new QLabel(QStringLiteral("100%"), m_view);
    m_ratioText->setObjectName(QStringLiteral("ratioText_"));
    m_ratioText->setAccessibleName(tr("Zoom percent"));
    m_ratioText->setMinimumWidth(44);
    zoomRow->addWidget(m_ratio, 1);
    zoomRow->addWidget(m_ratioText);
    layout->addLayout(zoomRow);

    heading(tr("Filter"));
    auto makeBox = [&](const char *name, const QString &title) {
        auto *box = new QCheckBox(title, m_view);
        box->setObjectName(QLatin1String(name));
        box->setAccessibleName(title);
        layout->addWidget(box);
        return box;
    };
    m_mono = makeBox("mono_", tr("Monochrome"));
    m_invert = makeBox("invert_", tr("Invert colours"));
    m_false = makeBox("false_", tr("False colour"));
    m_vert = makeBox("vert_", tr("Flip vertically"));
    m_horz = makeBox("horz_", tr("Flip horizontally"));

    heading(tr("Saved files"));
    m_files = new QTableWidget(0, 1, m_view);
    m_files->setObjectName(QStringLiteral("files_"));
    m_files->setAccessibleName(tr("Saved files"));
    m_files->setHorizontalHeaderLabels({QStringLiteral("FILENAME")});
    m_files->horizontalHeader()->hide();
    m_files->horizontalHeader()->setStretchLastSection(true);
    m_files->verticalHeader()->hide();
    m_files->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_files->setSelectionMode(QAbstractItemView::SingleSelection);
    // Double-click is left out of the edit triggers because it opens the file; renaming starts
    // with the edit key or a click on the selected row.
    m_files->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_files->setIconSize(QSize(16, 16));
    layout->addWidget(m_files, 1);
    m_image = new QLabel(m_view);
    m_image->setObjectName(QStringLiteral("image_"));
    m_image->setAccessibleName(tr("Preview of the selected file"));
    m_image->setFixedSize(kPreviewWidth, kPreviewWidth * 3 / 4);
    m_image->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_image);

    // The combo boxes use activated, which only a user's choice emits, so refilling them in code
    // starts nothing. The slider's valueChanged also fires from setValue, hence the signal
    // blockers wherever the code moves it.
    connect(m_device, &QComboBox::activated, this, &PanelViewController::onDevice);
    connect(m_resolution, &QComboBox::activated, this, &PanelViewController::onResolution);
    connect(m_picture, &QPushButton::clicked, this, &PanelViewController::onPicture);
    connect(m_video, &QPushButton::clicked, this, &PanelViewController::onVideo);
    connect(m_ratio, &QSlider::valueChanged, this, &PanelViewController::onRatio);
    // The filter code of each box. refreshFilters repeats this table to turn a code back into a
    // check mark, so the two must agree. Using clicked instead of toggled keeps setChecked from
    // applying a filter.
    const std::pair<QCheckBox *, int> boxes[] = {{m_mono, 1}, {m_invert, 2}, {m_false, 3}, {m_vert, 52}, {m_horz, 51}};
    for (auto [box, code] : boxes)
        connect(box, &QCheckBox::clicked, this, [this, box = box, code = code] { onFilterBox(box, code); });
    connect(m_files, &QTableWidget::itemSelectionChanged, this, &PanelViewController::selectionDidChange);
    connect(m_files, &QTableWidget::itemDoubleClicked, this, &PanelViewController::onFileDblClickeds);
    connect(m_files, &QTableWidget::itemChanged, this, &PanelViewController::fileNameDidChange);
    // Shows state that was set before the widgets existed; without a controller it does nothing
    // and the controls keep their initial look.
    refresh();
    return m_view;
}

QList<QCheckBox *> PanelViewController::filterBoxes() const { return {m_mono, m_invert, m_false, m_vert, m_horz}; }

void PanelViewController::refresh()
{
    // The three methods below use the controller and the widgets without these checks, so a direct
    // caller must be sure that both exist.
    if (!m_view || !m_controller)
        return;
    refreshDevice();
    // Must follow refreshDevice, because it lists the sizes of whichever microscope the device box
    // now shows.
    refreshResolution();
    refreshFilters();
}

void PanelViewController::refreshDevice()
{
    QSignalBlocker block(m_device);
    m_device->clear();
    const auto &list = m_controller->catalogue().microscopes();
    if (list.empty()) {
        // The placeholder sits at index 0 although the catalogue is empty, so code that uses the
        // device index must test the list first, as refreshResolution and onResolution do.
        m_device->addItem(tr("Click to open"));
        m_device->setCurrentIndex(0);
        return;
    }
    const MicroscopePtr current = m_controller->catalogue().currentMicroscope();
    int selected = -1;
    for (int i = 0; i < int(list.size()); ++i) {
        m_device->addItem(QString::fromStdString(list[size_t(i)]->name));
        // Compared by unique ID, so two microscopes with the same name are told apart. If the
        // current one is not listed, the index stays -1 and the box shows no selection.
        if (current && list[size_t(i)]->uniqueID == current->uniqueID)
            selected = i;
    }
    m_device->setCurrentIndex(selected);
}

void PanelViewController::refreshResolution()
{
    QSignalBlocker block(m_resolution);
    m_resolution->clear();
    const auto &list = m_controller->catalogue().microscopes();
    const int index = m_device->currentIndex();
    if (list.empty() || index < 0 || index >= int(list.size()))
        return;
    const MicroscopeInfo &m = *list[size_t(index)];
    for (const ResolutionPtr &r : m.resolutions)
        m_resolution->addItem(QStringLiteral("%1x%2").arg(r->width).arg(r->height));
    if (m.resolutions.empty())
        return;
    // The size in use wins. Only when there is none is the default size looked for, and if the
    // chosen lookup finds nothing the middle entry is shown: index 1 of three sizes, index 2 of
    // four. This only sets what the box displays and does not change the capture.
    int selected = -1;
    if (m.currResolution) {
        for (int i = 0; i < int(m.resolutions.size()); ++i)
            if (sameSize(m.resolutions[size_t(i)], m.currResolution))
                selected = i;
    } else {
        for (int i = 0; i < int(m.resolutions.size()) && selected < 0; ++i)
            if (sameSize(m.resolutions[size_t(i)], m.defResolution))
                selected = i;
    }
    if (selected < 0)
        selected = int(m.resolutions.size()) / 2;
    m_resolution->setCurrentIndex(selected);
}

void PanelViewController::refreshFilters()
{
    const bool capturing = m_controller->isCapturing();
    m_ratio->setEnabled(capturing);
    for (QCheckBox *box : filterBoxes())
        box->setEnabled(capturing);
    m_picture->setEnabled(capturing);
    m_video->setEnabled(capturing);
    // The boxes show the filter actually in force (a capture restart resets it to none).
    const int code = m_previewView ? m_previewView->filterCode() : 0;
    const std::pair<QCheckBox *, int> boxes[] = {{m_mono, 1}, {m_invert, 2}, {m_false, 3}, {m_vert, 52}, {m_horz, 51}};
    for (auto [box, boxCode] : boxes)
        box->setChecked(code == boxCode);
    if (capturing && m_previewView) {
        QSignalBlocker block(m_ratio);
        // A negative step cannot be shown on the slider and is drawn at 0, while the label goes
        // through mapZoom100 and reads 100%.
        m_ratio->setValue(std::max(0, m_previewView->ratio()));
        m_ratioText->setText(QStringLiteral("%1%").arg(mapZoom100(m_previewView->ratio())));
    } else {
        m_ratioText->setText(QStringLiteral("100%"));
    }
}

void PanelViewController::zoomDidChange()
{
    if (!m_view || !m_previewView)
        return;
    // Without the blocker, setValue would call onRatio, which would send a zoom request back to
    // the view that has just changed.
    QSignalBlocker block(m_ratio);
    m_ratio->setValue(std::max(0, m_previewView->ratio()));
    m_ratioText->setText(QStringLiteral("%1%").arg(mapZoom100(m_previewView->ratio())));
}

void PanelViewController::onDevice()
{
    // The pop-up only opens the microscope command; its own selection is not acted on.
    refreshDevice();
    refreshResolution();
    // Queued so that the command runs from the event loop, after the combo box has finished
    // delivering its signal.
    if (m_controller)
        QMetaObject::invokeMethod(m_controller, &PreviewWindowController::microscopeDidClick, Qt::QueuedConnection);
}

// Changes the size of the running microscope only. A pick for a device that is not current, an
// index outside the list or the size already in use is ignored, so no needless restart happens.
void PanelViewController::onResolution()
{
    const auto &list = m_controller->catalogue().microscopes();
    const int index = m_device->currentIndex();
    if (list.empty() || index < 0 || index >= int(list.size()))
        return;
    const MicroscopePtr m = list[size_t(index)];
    const MicroscopePtr current = m_controller->catalogue().currentMicroscope();
    if (!current || current->uniqueID != m->uniqueID)
        return;
    const int ri = m_resolution->currentIndex();
    if (ri < 0 || ri >= int(m->resolutions.size()))
        return;
    const ResolutionPtr r = m->resolutions[size_t(ri)];
    if (sameSize(current->currResolution, r))
        return;
    // Restarting refreshes this panel: do it after the pop-up has finished with its signal.
    QMetaObject::invokeMethod(
        m_controller, [c = m_controller, m, r] { c->startCaptureSession(m, r); }, Qt::QueuedConnection);
}

void PanelViewController::onPicture()
{
    if (m_controller && m_controller->isCapturing())
        m_controller->commands()->shutterDidClick();
}

void PanelViewController::onVideo()
{
    if (m_controller && m_controller->isCapturing())
        m_controller->commands()->recordDidClick();
}

void PanelViewController::onRatio()
{
    if (!m_previewView)
        return;
    m_previewView->zoomTo(m_ratio->value());
    // Reads the step back from the view, so the slider and label show what the view holds even if
    // it differs from the request.
    zoomDidChange();
}

// Keeps at most one box checked. The box has already toggled when this runs: with Monochrome on, a
// click on Invert colours clears Monochrome and applies code 2, and a second click on Invert
// colours applies code 0, no filter.
void PanelViewController::onFilterBox(QCheckBox *box, int code)
{
    if (!m_controller || !m_controller->isCapturing() || !m_previewView) {
        box->setChecked(!box->isChecked()); // no picture: the click changes nothing
        return;
    }
    if (box->isChecked()) {
        for (QCheckBox *other : filterBoxes())
            if (other != box)
                other->setChecked(false);
        m_previewView->usingFilter(code);
    } else {
        m_previewView->usingFilter(0);
    }
    // Passes on the code the view reports after the change, not the one that was asked for.
    m_controller->commands()->filterDidChange(m_previewView->filterCode());
}

// The caller takes over the new item; fileDidSave hands it to the table, which then owns it.
QTableWidgetItem *PanelViewController::makeFileItem(const QString &name) const
{
    auto *item = new QTableWidgetItem(AppResources::toolbarImage(isMovieName(name) ? QStringLiteral("Video")
                                                                                  : QStringLiteral("Photo")),
                                      name);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

// Adds a row for the newest saved file only. It must be called once per file, after the name is in
// the list: with three saved files the new row is 2, and insertRow ignores a row beyond the end of
// the table. The table must already have been built by view().
void PanelViewController::fileDidSave()
{
    if (!m_controller)
        return;
    const QStringList &saved = m_controller->fileFlows()->savedFiles();
    // setItem emits itemChanged, which fileNameDidChange would otherwise take for a rename by the
    // user.
    m_fillingTable = true;
    const int row = int(saved.size()) - 1;
    m_files->insertRow(row);
    m_files->setItem(row, 0, makeFileItem(saved.back()));
    m_fillingTable = false;
    m_files->scrollToBottom();
}

void PanelViewController::selectionDidChange()
{
    const QList<QTableWidgetItem *> selected = m_files->selectedItems();
    // Remembered for onFileDblClickeds; -1 means that no row is selected.
    m_editingItem = selected.isEmpty() ? -1 : selected.front()->row();
    const QStringList &saved = m_controller->fileFlows()->savedFiles();
    if (m_editingItem < 0 || m_editingItem >= saved.size()) {
        m_image->clear();
        return;
    }
    const QString name = saved[m_editingItem];
    // A movie cannot be read as an image, so the still picture that belongs to it is shown
    // instead.
    const QString path = m_controller->fileFlows()->pathInFolder(isMovieName(name) ? movieStillName(name) : name);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Scaling is requested before reading, so no full-size image has to be kept. The label is 222
    // by 166, so a 1920 by 1080 photo is read at 222 by 124. If the format does not tell its size
    // in advance, the picture is read unscaled.
    if (size.isValid())
        reader.setScaledSize(size.scaled(m_image->size(), Qt::KeepAspectRatio));
    const QImage picture = reader.read();
    // A missing or unreadable file ends up here, so a failed preview shows a text instead of the
    // previous picture.
    if (picture.isNull())
        m_image->setText(tr("No preview"));
    else
        m_image->setPixmap(QPixmap::fromImage(picture));
}

void PanelViewController::onFileDblClickeds()
{
    const QStringList &saved = m_controller->fileFlows()->savedFiles();
    // Uses the selected row, not the item that was clicked; the first press of the double-click
    // has already selected it. The range check covers the case of no selection.
    if (m_editingItem >= 0 && m_editingItem < saved.size())
        m_controller->fileFlows()->openSavedFile(saved[m_editingItem]);
}

// Runs for every change of an item, so changes made by the code itself are filtered out by
// m_fillingTable.
void PanelViewController::fileNameDidChange(QTableWidgetItem *item)
{
    if (m_fillingTable || !item)
        return;
    FileFlows *flows = m_controller->fileFlows();
    const int row = item->row();
    if (row < 0 || row >= flows->savedFiles().size())
        return;
    flows->renameSavedFile(row, item->text());
    // Show what the list holds: the new name, or the old one when the rename was refused.
    m_fillingTable = true;
    // The row is read again after the rename, so the saved files list decides what is shown.
    // setText and setIcon both emit itemChanged, and the flag around them stops this method from
    // calling itself.
    item->setText(flows->savedFiles()[row]);
    // The icon is chosen again because the new name may count as a movie where the old one did
    // not, or the reverse.
    item->setIcon(AppResources::toolbarImage(isMovieName(item->text()) ? QStringLiteral("Video") : QStringLiteral("Photo")));
    m_fillingTable = false;
}

} // namespace lumavue
