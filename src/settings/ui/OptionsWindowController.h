#pragma once

#include "settings/Preferences.h"

#include <QColor>
#include <QDialog>
#include <QPushButton>

#include <functional>

class QCheckBox;
class QComboBox;

namespace lumavue {

// A button that shows a colour and lets the user pick another (a colour well).
class ColorWell : public QPushButton {
    Q_OBJECT
public:
    explicit ColorWell(QWidget *parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

private:
    void pick();
    QColor m_color;
};

// The floating options dialog: drawing colours, label text size, folder and photo format.
// Edits go to the settings on OK, which then posts "PreferencesDidChange"; Cancel drops them.
// A chosen folder is stored at once.
class OptionsWindowController : public QDialog {
    Q_OBJECT
public:
    // Asks for a folder (parent, message); an empty result means cancelled.
    using FolderChooser = std::function<QString(QWidget *parent, const QString &message)>;

    explicit OptionsWindowController(Preferences &preferences, QWidget *parent = nullptr);

    void windowDidLoad();
    // Centred horizontally over `window`, top edge 77 points below the window's top.
    void setParentWindow(const QWidget *window);
    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }

    void okClicked();
    void cancelClicked();
    void folderClicked();

    ColorWell *gridColorFld() const { return m_gridColorFld; }
    ColorWell *lineColorFld() const { return m_lineColorFld; }
    ColorWell *textColorFld() const { return m_textColorFld; }
    QComboBox *textSizeFld() const { return m_textSizeFld; }
    QPushButton *folderFld() const { return m_folderFld; }
    QComboBox *photoFormatFld() const { return m_photoFormatFld; }
    QCheckBox *scaleBarFld() const { return m_scaleBarFld; }
    QComboBox *scaleBarCornerFld() const { return m_scaleBarCornerFld; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

signals:
    // OK or Cancel: the owner drops the dialog.
    void dialogDidEnd();

private:
    Preferences &m_preferences;
    FolderChooser m_folderChooser;
    ColorWell *m_gridColorFld = nullptr;
    ColorWell *m_lineColorFld = nullptr;
    ColorWell *m_textColorFld = nullptr;
    QComboBox *m_textSizeFld = nullptr;
    QPushButton *m_folderFld = nullptr;
    QComboBox *m_photoFormatFld = nullptr;
    QCheckBox *m_scaleBarFld = nullptr;
    QComboBox *m_scaleBarCornerFld = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};

// The standard folder prompt: directories only, may create one.
QString chooseFolder(QWidget *parent, const QString &message);

} // namespace lumavue
