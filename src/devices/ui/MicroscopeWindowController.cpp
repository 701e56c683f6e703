/*
 * Fills two combo boxes from the catalogue and hands the chosen pair to the delegate. Rows are
 * tied to the catalogue by position alone, so a change of its list has to be followed by
 * refreshMicroscopes before the indexes mean the right entries again. Choosing a microscope
 * rebuilds the resolution box, and OK reads both indexes back, checks their range and closes the
 * dialog.
 */
#include "devices/ui/MicroscopeWindowController.h"

#include "widgets/DialogButtons.h"
#include "widgets/DialogPlacement.h"

#include <QComboBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumavue {

// For the sizes 640x480, 1280x960, 640x480 and a current size of 640x480 the result is 2. If
// neither known size is listed, three entries give 3 / 2 = 1.
int preferredResolutionIndex(const MicroscopeInfo &m)
{
    // Pixel format and the interpolated flag are ignored; a null pointer matches nothing.
    const auto sameSize = [](const ResolutionPtr &a, const ResolutionPtr &b) {
        return a && b && a->width == b->width && a->height == b->height;
    };
    int index = -1;
    for (int i = 0; i < int(m.resolutions.size()); ++i) {
        const ResolutionPtr &r = m.resolutions[size_t(i)];
        // A current match replaces an earlier default match, but a default match needs index to be
        // still -1, so list order cannot make the default win.
        if (sameSize(r, m.currResolution))
            index = i; // the last such entry wins
        else if (index < 0 && sameSize(r, m.defResolution))
            index = i;
    }
    if (index < 0 && !m.resolutions.empty())
        index = int(m.resolutions.size()) / 2;
    return index;
}

MicroscopeWindowController::MicroscopeWindowController(MicroscopeCatalogue &catalogue, QWidget *parent)
    : QDialog(parent), m_catalogue(catalogue)
{
    setObjectName(QStringLiteral("MicroscopeWindowController"));
    setWindowTitle(tr("Microscope"));
    setModal(true);

    m_microscopeFld = new QComboBox(this);
    m_microscopeFld->setObjectName(QStringLiteral("microscopeFld"));
    m_microscopeFld->setAccessibleName(tr("Microscope"));
    m_microscopeFld->setMinimumWidth(260);
    m_resolutionFld = new QComboBox(this);
    m_resolutionFld->setObjectName(QStringLiteral("resolutionFld"));
    m_resolutionFld->setAccessibleName(tr("Resolution"));

    auto *form = new QFormLayout;
    form->addRow(tr("Microscope:"), m_microscopeFld);
    form->addRow(tr("Resolution:"), m_resolutionFld);
    const OkCancelButtons buttons = makeOkCancelButtons(this);
    m_okButton = buttons.ok;
    m_cancelButton = buttons.cancel;
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons.box);

    // The activated signal comes from user choices, not from setCurrentIndex, which is why
    // refreshMicroscopes calls onSelMicroscope itself.
    connect(m_microscopeFld, &QComboBox::activated, this, &MicroscopeWindowController::onSelMicroscope);
    connect(m_okButton, &QPushButton::clicked, this, &MicroscopeWindowController::okClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &MicroscopeWindowController::cancelClicked);
    refreshMicroscopes();
}

void MicroscopeWindowController::setParentWindow(const QWidget *window) { placeDialogOnParent(this, window); }

void MicroscopeWindowController::refreshMicroscopes()
{
    m_microscopeFld->clear();
    m_resolutionFld->clear();
    const auto &list = m_catalogue.microscopes();
    const MicroscopePtr current = m_catalogue.currentMicroscope();
    int selected = 0;
    for (int i = 0; i < int(list.size()); ++i) {
        m_microscopeFld->addItem(QString::fromStdString(list[size_t(i)]->name));
        // Matched by ID because the row may have moved; without a match row 0 stays selected.
        if (current && list[size_t(i)]->uniqueID == current->uniqueID)
            selected = i;
    }
    if (!list.empty())
        m_microscopeFld->setCurrentIndex(selected);
    onSelMicroscope();
}

void MicroscopeWindowController::onSelMicroscope()
{
    const auto &list = m_catalogue.microscopes();
    const int index = m_microscopeFld->currentIndex();
    // An empty box has index -1 and stops here, leaving the resolution box as refreshMicroscopes
    // cleared it.
    if (index < 0 || index >= int(list.size()))
        return;
    const MicroscopeInfo &m = *list[size_t(index)];
    m_resolutionFld->clear();
    for (const ResolutionPtr &r : m.resolutions)
        m_resolutionFld->addItem(QStringLiteral("%1x%2").arg(r->width).arg(r->height));
    m_resolutionFld->setCurrentIndex(preferredResolutionIndex(m));
}

void MicroscopeWindowController::okClicked()
{
    const auto &list = m_catalogue.microscopes();
    const int mi = m_microscopeFld->currentIndex();
    if (mi >= 0 && mi < int(list.size())) {
        const MicroscopePtr m = list[size_t(mi)];
        const int ri = m_resolutionFld->currentIndex();
        // An empty resolution list or an unset delegate starts no capture, yet the dialog still
        // closes as accepted.
        if (ri >= 0 && ri < int(m->resolutions.size()) && m_delegate)
            m_delegate->startCaptureSession(m, m->resolutions[size_t(ri)]);
    }
    accept();
}

void MicroscopeWindowController::cancelClicked()
{
    reject();
}

} // namespace lumavue
