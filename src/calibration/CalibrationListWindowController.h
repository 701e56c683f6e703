#pragma once

#include "calibration/CalibrationDelegates.h"
#include "calibration/CalibrationHelpWindowController.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QPointer>

class QPushButton;
class QTableView;

namespace lumavue {

class Preferences;

// The ten calibration slots as a table of NAME, VALUE, UNIT and RESOLUTION; only the name is
// edited, and an edited name is stored and saved at once.
class CalibrationListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CalibrationListModel(Preferences &preferences, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    void reloadRow(int row);

private:
    Preferences &m_preferences;
};

// The calibration list dialog: pick a slot, then Calibrate it again, Apply it, Delete it or
// rename it; Help explains how to calibrate with a stage micrometer.
class CalibrationListWindowController : public QDialog {
    Q_OBJECT
public:
    explicit CalibrationListWindowController(Preferences &preferences, QWidget *parent = nullptr);
    ~CalibrationListWindowController() override;

    void setEditingItem(int slot);
    int editingItem() const { return m_editingItem; }
    void setParentWindow(QWidget *window);
    CalibrationListDelegate *delegate() const { return m_delegate; }
    void setDelegate(CalibrationListDelegate *delegate) { m_delegate = delegate; }

    QTableView *calibrations() const { return m_calibrations; }
    CalibrationListModel *model() const { return m_model; }
    QPushButton *button(const QString &objectName) const;
    // The help window while it runs.
    CalibrationHelpWindowController *helpWnd() const { return m_helpWnd; }

    void deleteClicked();
    void calibrateClicked();
    void applyClicked();
    void closeClicked();
    void helpClicked();

protected:
    void reject() override; // Escape and the close box work as Close

private:
    int selectedRow() const;
    void tableViewSelectionDidChange();

    Preferences &m_preferences;
    int m_editingItem = -1;
    CalibrationListDelegate *m_delegate = nullptr;
    CalibrationListModel *m_model = nullptr;
    QTableView *m_calibrations = nullptr;
    QPointer<CalibrationHelpWindowController> m_helpWnd;
};

} // namespace lumavue
