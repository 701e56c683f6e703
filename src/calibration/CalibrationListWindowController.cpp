/*
 * Shows the calibration slots in a table and lets the user rename, clear, calibrate or apply one.
 * The model keeps no copy: it reads and writes the records in the shared Preferences, and renaming
 * or deleting saves at once, so closing the dialog undoes nothing. Calibrate and Apply hide the
 * dialog and pass the slot to the delegate, which does the actual work; Close hides it without a
 * call.
 */
#include "calibration/CalibrationListWindowController.h"

#include "calibration/CalibrationHelpWindowController.h"
#include "calibration/CalibrationRecords.h"
#include "settings/Preferences.h"
#include "widgets/DialogPlacement.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace lumavue {

// ---- the table ----

CalibrationListModel::CalibrationListModel(Preferences &preferences, QObject *parent)
    : QAbstractTableModel(parent)
    , m_preferences(preferences)
{
}

int CalibrationListModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat, so a valid parent, meaning a cell, has no rows or columns beneath it.
    return parent.isValid() ? 0 : kCalibrationSlots;
}

int CalibrationListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(std::size(kCalibrationColumns));
}

QVariant CalibrationListModel::data(const QModelIndex &index, int role) const
{
    // Both bounds matter, as row and column index fixed arrays below.
    if (!index.isValid() || !isCalibrationSlot(index.row()) || index.column() >= columnCount())
        return {};
    // The edit role returns the displayed text, so the name editor opens with the current name.
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole)
        return {};
    // The column's heading also selects the field, so renaming a heading affects this lookup too.
    const std::optional<QString> text = calibrationCellText(m_preferences.calibrations[size_t(index.row())],
                                                            QLatin1String(kCalibrationColumns[index.column()]));
    return text ? QVariant(*text) : QVariant();
}

QVariant CalibrationListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Row headings count from 1 while slots count from 0: slot 0 is shown as 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    return section >= 0 && section < columnCount() ? QVariant(QString::fromLatin1(kCalibrationColumns[section]))
                                                   : QVariant();
}

Qt::ItemFlags CalibrationListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 0)
        f |= Qt::ItemIsEditable;
    return f;
}

bool CalibrationListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != 0 || !isCalibrationSlot(index.row()))
        return false;
    // The stored text form cannot hold every character; what is kept is what will come back.
    m_preferences.calibrations[size_t(index.row())].name = Preferences::storableCalibrationName(value.toString());
    m_preferences.save();
    // Makes the view read the cell again, so it shows the stored form of the name, which may
    // differ from what was typed.
    emit dataChanged(index, index);
    return true;
}

// For records changed directly in Preferences, which the model cannot notice. Change the record
// first, then call this; a row outside the slots is ignored.
void CalibrationListModel::reloadRow(int row)
{
    if (isCalibrationSlot(row))
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// ---- the dialog ----

CalibrationListWindowController::CalibrationListWindowController(Preferences &preferences, QWidget *parent)
    : QDialog(parent)
    , m_preferences(preferences)
{
    setObjectName(QStringLiteral("CalibrationListWindowController"));
    setWindowTitle(QStringLiteral("Calibrations"));
    setModal(false);

    m_model = new CalibrationListModel(preferences, this);
    m_calibrations = new QTableView(this);
    m_calibrations->setObjectName(QStringLiteral("calibrations"));
    m_calibrations->setAccessibleName(QStringLiteral("Calibrations"));
    m_calibrations->setModel(m_model);
    m_calibrations->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_calibrations->setSelectionMode(QAbstractItemView::SingleSelection);
    m_calibrations->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                    | QAbstractItemView::SelectedClicked);
    // The name column takes the width the others leave: of the minimum 520, they use 90 + 60 + 110
    // = 260, and the row headings and frame take a little more.
    m_calibrations->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_calibrations->setColumnWidth(1, 90);
    m_calibrations->setColumnWidth(2, 60);
    m_calibrations->setColumnWidth(3, 110);
    m_calibrations->setMinimumSize(520, 330);
    // Must follow setModel(), which gives the view a new selection model; an earlier connection
    // would stay with the old one.
    connect(m_calibrations->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CalibrationListWindowController::tableViewSelectionDidChange);

    auto *buttons = new QHBoxLayout;
    const std::tuple<const char *, const char *, void (CalibrationListWindowController::*)()> items[] = {
        {"calibrateButton", "&Calibrate", &CalibrationListWindowController::calibrateClicked},
        {"applyButton", "&Apply", &CalibrationListWindowController::applyClicked},
        {"deleteButton", "&Delete", &CalibrationListWindowController::deleteClicked},
        {"helpButton", "&Help", &CalibrationListWindowController::helpClicked},
        {"closeButton", "C&lose", &CalibrationListWindowController::closeClicked},
    };
    for (const auto &[name, label, action] : items) {
        auto *b = new QPushButton(QString::fromUtf8(label), this);
        b->setObjectName(QString::fromLatin1(name));
        // Strips the shortcut marker, so "C&lose" is announced as "Close".
        b->setAccessibleName(QString(QString::fromUtf8(label)).remove(QLatin1Char('&')));
        // Buttons in a dialog are auto-default unless told otherwise, and Return could then press
        // one.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, action);
        // The stretch goes in just before Help, pushing Help and Close to the right edge.
        if (QLatin1String(name) == QLatin1String("helpButton"))
            buttons->addStretch(1);
        buttons->addWidget(b);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_calibrations);
    layout->addLayout(buttons);
}

CalibrationListWindowController::~CalibrationListWindowController() = default;

QPushButton *CalibrationListWindowController::button(const QString &objectName) const
{
    return findChild<QPushButton *>(objectName);
}

// Selecting a row also sets m_editingItem through the selection signal, but that signal does not
// fire if the row is already selected, hence the direct assignment. A value such as -1 is stored
// and leaves the selection alone.
void CalibrationListWindowController::setEditingItem(int slot)
{
    m_editingItem = slot;
    if (isCalibrationSlot(slot))
        m_calibrations->selectRow(slot);
}

void CalibrationListWindowController::setParentWindow(QWidget *window) { placeDialogOnParent(this, window); }

int CalibrationListWindowController::selectedRow() const
{
    const QModelIndexList rows = m_calibrations->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void CalibrationListWindowController::tableViewSelectionDidChange() { m_editingItem = selectedRow(); }

void CalibrationListWindowController::deleteClicked()
{
    const int row = selectedRow();
    if (!isCalibrationSlot(row))
        return;
    // Resets the record in place, so the other slots keep their numbers.
    m_preferences.calibrations[size_t(row)] = CalibrationRecord{};
    m_preferences.save();
    m_model->reloadRow(row);
}

void CalibrationListWindowController::calibrateClicked()
{
    m_editingItem = selectedRow();
    // Without a selection the dialog stays open and the delegate hears nothing.
    if (!isCalibrationSlot(m_editingItem))
        return;
    const int slot = m_editingItem;
    // Hidden before the call, so a delegate that shows the list again is not undone by a later
    // hide().
    hide();
    if (m_delegate)
        m_delegate->calibrationListCompleted(slot, true);
}

// Unlike Calibrate, this goes ahead without a selection: the dialog hides and the delegate
// receives -1.
void CalibrationListWindowController::applyClicked()
{
    m_editingItem = selectedRow();
    const int slot = m_editingItem;
    hide();
    if (m_delegate)
        m_delegate->calibrationListCompleted(slot, false);
}

void CalibrationListWindowController::closeClicked()
{
    m_editingItem = -1;
    hide();
}

// QDialog's own reject() is not called, so this path emits neither rejected() nor finished().
void CalibrationListWindowController::reject() { closeClicked(); }

void CalibrationListWindowController::helpClicked()
{
    CalibrationHelpWindowController help(this);
    help.setParentWindow(this);
    // Set only while exec() runs its nested event loop, which is when helpWnd() can be asked for
    // the window; the dialog itself lives on this stack frame.
    m_helpWnd = &help;
    help.exec();
    m_helpWnd = nullptr;
}

} // namespace lumavue
