#pragma once

#include <QObject>

class QLabel;
class QWidget;

namespace lumavue {

class PreviewView;
class PreviewWindowController;

// The side panel beside the picture. For now it shows which microscope runs and at what
// resolution; device, zoom, filter and file controls join it later.
class PanelViewController : public QObject {
    Q_OBJECT
public:
    explicit PanelViewController(QObject *parent = nullptr);
    ~PanelViewController() override;

    void setPreviewWindowController(PreviewWindowController *controller) { m_controller = controller; }
    void setPreviewView(PreviewView *view) { m_previewView = view; }
    QWidget *view();

    // Re-reads the catalogue and the current microscope.
    void refresh();
    void zoomDidChange();

private:
    PreviewWindowController *m_controller = nullptr;
    PreviewView *m_previewView = nullptr;
    QWidget *m_view = nullptr;
    QLabel *m_deviceLabel = nullptr;
    QLabel *m_resolutionLabel = nullptr;
    QLabel *m_zoomLabel = nullptr;
};

} // namespace lumavue
