#pragma once

#include "app/SegmentedControl.h"

#include <QStringList>

class QToolBar;

namespace lumavue {

// The main window's toolbar: seven segmented controls with the program's toolbar images and
// tooltips in the settings' language.
class MainToolbar {
public:
    // The controls by the toolbar item they sit in; the toolbar shows them in this order.
    enum Item { Photo, Options, Calibration, Scales, Drawing, Text, Delete, ItemCount };

    // Item identifiers in toolbar order; the allowed and the default items are the same.
    static QStringList toolbarDefaultItemIdentifiers();
    static QStringList toolbarAllowedItemIdentifiers() { return toolbarDefaultItemIdentifiers(); }

    // Creates the controls (in the order photo, calibrate, reticle, text, delete, options,
    // drawing) and the toolbar "LumavueToolbar" holding them.
    explicit MainToolbar(QWidget *owner);

    QToolBar *toolbar() const { return m_toolbar; }
    SegmentedControl *control(Item item) const { return m_controls[item]; }
    SegmentedControl *itemForItemIdentifier(const QString &identifier) const;
    // English tooltips for language 0, Chinese otherwise; the accessible names stay English.
    void setLanguage(int lang);

    SegmentedControl *segPhoto() const { return m_controls[Photo]; }
    SegmentedControl *segCalib() const { return m_controls[Calibration]; }
    SegmentedControl *segScales() const { return m_controls[Scales]; }
    SegmentedControl *segText() const { return m_controls[Text]; }
    SegmentedControl *segDelete() const { return m_controls[Delete]; }
    SegmentedControl *segOptions() const { return m_controls[Options]; }
    SegmentedControl *segDrawing() const { return m_controls[Drawing]; }

private:
    QToolBar *m_toolbar = nullptr;
    SegmentedControl *m_controls[ItemCount] = {};
};

} // namespace lumavue
