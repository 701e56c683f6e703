#pragma once

#include "calibration/CalibrationDelegates.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace lumavue {

class Preferences;

// The calibrate dialog: shown beside the picture while the calibration line is on it; asks for
// the real length the line spans. OK and Cancel tell the delegate; closing the window any other
// way counts as Cancel, so the picture never stays in calibration mode.
class CalibrationWindowController : public QDialog {
    Q_OBJECT
public:
    CalibrationWindowController(const Preferences &preferences, QWidget *parent = nullptr);

    // Fills the unit choice (mm selected) and the title from the slot's name; once, when shown
    // for the first time.
    void windowDidLoad();
    void setParentWindow(QWidget *window);
    static int getScreenPPI(const QWidget *window);

    int editingItem() const { return m_editingItem; }
    void setEditingItem(int slot) { m_editingItem = slot; }
    int unit() const { return m_unit; }
    double length() const { return m_length; }
    CalibrationDelegate *delegate() const { return m_delegate; }
    void setDelegate(CalibrationDelegate *delegate) { m_delegate = delegate; }

    QLineEdit *lengthFld() const { return m_lengthFld; }
    QComboBox *unitFld() const { return m_unitFld; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    void okClicked();
    void cancelClicked();

protected:
    void showEvent(QShowEvent *event) override;
    // Escape and the close box.
    void reject() override;

private:
    void finish(double length, int unit);

    const Preferences &m_preferences;
    int m_editingItem = 0;
    int m_unit = 0;
    double m_length = 0.0;
    CalibrationDelegate *m_delegate = nullptr;
    QLineEdit *m_lengthFld = nullptr;
    QComboBox *m_unitFld = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    bool m_loaded = false;
    bool m_finished = false;
};

} // namespace lumavue
