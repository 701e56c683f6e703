#include "app/PanelViewController.h"

#include "app/PreviewWindowController.h"
#include "preview/view/PreviewView.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace lumavue {

PanelViewController::PanelViewController(QObject *parent)
    : QObject(parent)
{
}

PanelViewController::~PanelViewController() = default;

QWidget *PanelViewController::view()
{
    if (m_view)
        return m_view;
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("PanelViewController"));
    auto *layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(14, 16, 14, 16);
    auto makeLabel = [&](const QString &text) {
        auto *label = new QLabel(text, m_view);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: #e6e1ee;"));
        layout->addWidget(label);
        return label;
    };
    auto *title = makeLabel(QStringLiteral("Microscope"));
    title->setStyleSheet(QStringLiteral("color: #b9a9d6; font-weight: bold;"));
    m_deviceLabel = makeLabel(QString());
    m_resolutionLabel = makeLabel(QString());
    m_zoomLabel = makeLabel(QString());
    layout->addStretch(1);
    refresh();
    return m_view;
}

void PanelViewController::refresh()
{
    if (!m_view || !m_controller)
        return;
    MicroscopePtr current = m_controller->catalogue().currentMicroscope();
    if (!current) {
        const bool none = m_controller->catalogue().microscopes().empty();
        m_deviceLabel->setText(none ? QStringLiteral("No microscope connected") : QStringLiteral("Not capturing"));
        m_resolutionLabel->clear();
    } else {
        m_deviceLabel->setText(QString::fromStdString(current->name));
        if (current->currResolution)
            m_resolutionLabel->setText(QStringLiteral("%1x%2%3")
                                           .arg(current->currResolution->width)
                                           .arg(current->currResolution->height)
                                           .arg(current->currResolution->interpolated ? " (interpolated)" : ""));
    }
    zoomDidChange();
}

void PanelViewController::zoomDidChange()
{
    if (!m_view || !m_previewView)
        return;
    // Only a picture on screen has a zoom step worth showing.
    const int step = m_previewView->textureWidth() > 0 ? m_previewView->ratio() : -1;
    m_zoomLabel->setText(step < 0 ? QString()
                                  : QStringLiteral("Zoom %1 %").arg(std::lround(PreviewView::mapRatio(step) * 100)));
}

} // namespace lumavue
