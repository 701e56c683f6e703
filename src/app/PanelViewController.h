#pragma once

#include <QObject>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace lumavue {

class PreviewView;
class PreviewWindowController;

// The side panel beside the picture: microscope and resolution, photo and movie buttons, the
// zoom step, one colour filter or mirror at a time, and the files saved since start with a
// preview of the selected one.
class PanelViewController : public QObject {
    Q_OBJECT
public:
    explicit PanelViewController(QObject *parent = nullptr);
    ~PanelViewController() override;

    void setPreviewWindowController(PreviewWindowController *controller) { m_controller = controller; }
    void setPreviewView(PreviewView *view) { m_previewView = view; }
    QWidget *view();

    // Re-reads the catalogue, the current microscope and the filter in force.
    void refresh();
    void refreshDevice();
    void refreshResolution();
    void refreshFilters();
    void zoomDidChange();
    void fileDidSave();

    // Zoom step index -> percent (50, 75, 100, 125, 150, 200; 100 for anything else).
    static int mapZoom100(int index);

    // Actions of the controls.
    void onDevice();
    void onResolution();
    void onPicture();
    void onVideo();
    void onRatio();
    void onFilterBox(QCheckBox *box, int code);
    void onFileDblClickeds();

    int editingItem() const { return m_editingItem; }
    QComboBox *device() const { return m_device; }
    QComboBox *resolution() const { return m_resolution; }
    QPushButton *pictureButton() const { return m_picture; }
    QPushButton *videoButton() const { return m_video; }
    QSlider *ratio() const { return m_ratio; }
    QLabel *ratioText() const { return m_ratioText; }
    QCheckBox *mono() const { return m_mono; }
    QCheckBox *invert() const { return m_invert; }
    QCheckBox *falseColor() const { return m_false; }
    QCheckBox *vert() const { return m_vert; }
    QCheckBox *horz() const { return m_horz; }
    QTableWidget *files() const { return m_files; }
    QLabel *image() const { return m_image; }

private:
    void selectionDidChange();
    void fileNameDidChange(QTableWidgetItem *item);
    QTableWidgetItem *makeFileItem(const QString &name) const;
    QList<QCheckBox *> filterBoxes() const;

    PreviewWindowController *m_controller = nullptr;
    PreviewView *m_previewView = nullptr;
    QWidget *m_view = nullptr;
    int m_editingItem = -1;
    bool m_fillingTable = false;

    QComboBox *m_device = nullptr;
    QComboBox *m_resolution = nullptr;
    QPushButton *m_picture = nullptr;
    QPushButton *m_video = nullptr;
    QSlider *m_ratio = nullptr;
    QLabel *m_ratioText = nullptr;
    QCheckBox *m_mono = nullptr;
    QCheckBox *m_invert = nullptr;
    QCheckBox *m_false = nullptr;
    QCheckBox *m_vert = nullptr;
    QCheckBox *m_horz = nullptr;
    QTableWidget *m_files = nullptr;
    QLabel *m_image = nullptr;
};

} // namespace lumavue
