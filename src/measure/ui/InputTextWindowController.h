#pragma once

#include "measure/ui/InputTextDelegate.h"

#include <QDialog>

class QKeyEvent;
class QLineEdit;
class QPushButton;

namespace lumavue {

// The small modal dialog in which a text note is typed. Every edit is passed on at once, so the
// note on the picture follows the typing; OK and the close box keep the note, Cancel removes it.
class InputTextWindowController : public QDialog {
    Q_OBJECT
public:
    explicit InputTextWindowController(QWidget* parent = nullptr);

    QLineEdit* textFld() const { return m_textFld; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

    // Not owned; must outlive the dialog's modal run.
    InputTextDelegate* inputTextDelegate() const { return m_inputTextDelegate; }
    void setInputTextDelegate(InputTextDelegate* delegate) { m_inputTextDelegate = delegate; }

    // Places the dialog centred horizontally over `window`, its top edge 77 points below the
    // window's top, as every dialog of the main window is placed.
    void positionRelativeTo(const QWidget* window);

public slots:
    void okClicked();
    void cancelClicked();

protected:
    // Escape works as the Cancel button; the close box (QDialog::reject) keeps the note.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void controlTextDidChange(const QString& text);

    QLineEdit* m_textFld = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    InputTextDelegate* m_inputTextDelegate = nullptr;
};

} // namespace lumavue
