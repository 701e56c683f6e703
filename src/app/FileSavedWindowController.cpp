/*
 * Shows a saved file's name in a small frameless window and closes it by counting timer ticks. The
 * counter is -1 before first use, runs from 1 while a name is shown and is 0 after closing. The
 * timer exists only between setFileName and the close.
 */
#include "app/FileSavedWindowController.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace lumavue {

FileSavedWindowController::FileSavedWindowController(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("FileSavedWindowController"));
    setWindowTitle(tr("File saved"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setStyleSheet(QStringLiteral("FileSavedWindowController { background: #2b2238; border: 1px solid #6d5a8d; }"
                                 "QLabel { color: #f0ecf6; }"));
    auto *title = new QLabel(tr("Saved"), this);
    m_fileNameFld = new QLabel(this);
    m_fileNameFld->setObjectName(QStringLiteral("fileNameFld"));
    m_fileNameFld->setAccessibleName(tr("Saved file name"));
    m_fileNameFld->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(m_fileNameFld, 0, Qt::AlignHCenter);
    m_elapsed = -1;
}

void FileSavedWindowController::setParentWindow(const QWidget *window)
{
    if (!window)
        return;
    adjustSize();
    const QRect p = window->frameGeometry();
    // Centring uses the current width, so the name has to be set before this call: setFileName
    // resizes the window but does not move it.
    move(p.x() + (p.width() - width()) / 2, p.y() + 67);
}

void FileSavedWindowController::setFileName(const QString &name)
{
    // A new name restarts the count, while a timer already running is kept.
    m_elapsed = 1;
    m_fileNameFld->setText(name);
    adjustSize();
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(100);
        connect(m_timer, &QTimer::timeout, this, &FileSavedWindowController::timerTriggered);
        m_timer->start();
    }
}

void FileSavedWindowController::timerTriggered()
{
    if (m_elapsed <= 0)
        return;
    const int shown = m_elapsed;
    m_elapsed = shown + 1;
    // The count starts at 1, so the 38th tick of 100 ms closes the window.
    if (shown >= 38)
        close();
}

void FileSavedWindowController::closeEvent(QCloseEvent *event)
{
    windowWillClose();
    QWidget::closeEvent(event);
}

void FileSavedWindowController::windowWillClose()
{
    m_elapsed = 0;
    if (m_timer) {
        m_timer->stop();
        // The close can come from this timer's own timeout, so it must not be deleted on the spot.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
}

} // namespace lumavue
