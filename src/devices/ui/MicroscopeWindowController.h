#pragma once

#include "devices/MicroscopeInfo.h"

#include <QDialog>

class QComboBox;
class QPushButton;

namespace lumavue {

// Starts the capture with the microscope and resolution the user picked.
class MicroscopeWindowDelegate {
public:
    virtual ~MicroscopeWindowDelegate() = default;
    virtual void startCaptureSession(const MicroscopePtr &microscope, const ResolutionPtr &resolution) = 0;
};

// The modal dialog that lists the connected microscopes and their resolutions.
class MicroscopeWindowController : public QDialog {
    Q_OBJECT
public:
    MicroscopeWindowController(MicroscopeCatalogue &catalogue, QWidget *parent = nullptr);

    void setDelegate(MicroscopeWindowDelegate *delegate) { m_delegate = delegate; }
    // Centred horizontally over `window`, top edge 77 points below the window's top.
    void setParentWindow(const QWidget *window);

    // Rebuilds both lists from the catalogue (also on hot-plug while the dialog is open).
    void refreshMicroscopes();
    void onSelMicroscope();
    void okClicked();
    void cancelClicked();

    QComboBox *microscopeFld() const { return m_microscopeFld; }
    QComboBox *resolutionFld() const { return m_resolutionFld; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

private:
    MicroscopeCatalogue &m_catalogue;
    MicroscopeWindowDelegate *m_delegate = nullptr;
    QComboBox *m_microscopeFld = nullptr;
    QComboBox *m_resolutionFld = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};

// The index to select in a microscope's resolution list: its current resolution (the last
// entry of that size), else its default, else the middle entry; -1 for an empty list.
int preferredResolutionIndex(const MicroscopeInfo &microscope);

} // namespace lumavue
