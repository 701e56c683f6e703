#pragma once

#include <QWidget>

class QLabel;
class QTimer;

namespace lumavue {

// The small notice that names a file just saved and closes itself about 3.8 s after the last
// name was shown. Created once and reused.
class FileSavedWindowController : public QWidget {
    Q_OBJECT
public:
    explicit FileSavedWindowController(QWidget *parent = nullptr);

    // Centred horizontally over `window`, its top edge 67 points below the window's top.
    void setParentWindow(const QWidget *window);
    void setFileName(const QString &name);
    void timerTriggered();

    int elapsed() const { return m_elapsed; }
    QLabel *fileNameFld() const { return m_fileNameFld; }
    bool timerRunning() const { return m_timer != nullptr; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void windowWillClose();

    int m_elapsed = -1;
    QTimer *m_timer = nullptr;
    QLabel *m_fileNameFld = nullptr;
};

} // namespace lumavue
