/*
 * Saves photos and movies in the folder kept in the preferences, and keeps track of the files
 * saved. A command first makes sure of a folder, then takes a free name from makeNewFileName() and
 * hands the writing to the preview view or its exporter. The outcome arrives later in a callback:
 * success shows the saved-file window and adds the name to m_savedFiles, failure raises an alert.
 * That list also blocks names already given out, for new files and for renames.
 */
#include "app/FileFlows.h"

#include "app/AppResources.h"
#include "app/FileNames.h"
#include "app/FileSavedWindowController.h"
#include "app/PreviewWindowController.h"
#include "core/Log.h"
#include "measure/qt/LabelFont.h"
#include "preview/view/PreviewView.h"
#include "settings/Preferences.h"
#include "settings/ui/OptionsWindowController.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QUrl>

namespace lumavue {

FileFlows::FileFlows(PreviewWindowController &window, Preferences &preferences)
    : QObject(&window)
    , m_window(window)
    , m_preferences(preferences)
    , m_folderChooser(chooseFolder)
    , m_urlOpener([](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); })
    , m_alert([&window](const QString &title, const QString &text) { QMessageBox::warning(&window, title, text); })
    , m_clock([] { return QDateTime::currentDateTime(); })
{
}

FileFlows::~FileFlows() = default;

bool FileFlows::folderIsSet() const
{
    // Asks the disk on each call, so a folder that was removed or unplugged counts as not set and
    // the user is asked again.
    return m_preferences.url.has_value() && QFileInfo(*m_preferences.url).isDir();
}

QString FileFlows::pathInFolder(const QString &name) const
{
    return m_preferences.url ? QDir(*m_preferences.url).filePath(name) : QString();
}

bool FileFlows::ensureFolder()
{
    if (folderIsSet())
        return true;
    const QString folder = m_folderChooser ? m_folderChooser(&m_window, QStringLiteral("Choose path to save image and video files"))
                                           : QString();
    if (folder.isEmpty())
        return false; // cancelled: nothing is written, nothing stored
    m_preferences.url = QDir(folder).absolutePath();
    m_preferences.saveURL();
    return true;
}

// Runs the step at once when the folder is there. After the chooser it is queued instead, so that
// it runs from the event loop once the chooser's call has returned; a queued step is dropped if
// this object is destroyed first. On cancel the step never runs.
void FileFlows::withFolder(std::function<void()> then)
{
    if (folderIsSet()) {
        then();
        return;
    }
    if (!ensureFolder())
        return;
    QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
}

QString FileFlows::makeNewFileName(const QString &extension) const
{
    // A name counts as taken when it is in the list, even if its file has since been moved away,
    // or when it is on disk. For a movie the name of its still must be free as well, since both
    // are written.
    return lumavue::makeNewFileName(extension, m_clock(), [this](const QString &name) {
        if (m_savedFiles.contains(name) || QFileInfo::exists(pathInFolder(name)))
            return true;
        return isMovieName(name) && QFileInfo::exists(pathInFolder(movieStillName(name)));
    });
}

void FileFlows::getPathAndSaveImage()
{
    if (!m_window.isCapturing())
        return;
    withFolder([this] { saveImageFile(); });
}

namespace {

// The calibration in use, when there is one, goes into the photo.
std::optional<StillCalibration> calibrationOf(const PreviewView &view, const Preferences &preferences)
{
    if (view.pixelsPerUnit() <= 0.0f)
        return std::nullopt;
    StillCalibration c;
    c.pixelsPerUnit = view.pixelsPerUnit();
    // Unit 0 is millimetres; any other unit of the view is stored as 1.
    c.unit = view.unit() == QStringLiteral("mm") ? 0 : 1;
    const int slot = preferences.calibration;
    if (slot >= 0 && slot < kCalibrationSlots) {
        const CalibrationRecord &r = preferences.calibrations[size_t(slot)];
        // Width and height are packed into one number: 640 x 480 gives 640 + 480 * 65536 =
        // 31457920. The record's name goes into the photo only if it was made at the present
        // texture size; otherwise the scale is written without a name.
        if (r.ppu > 0 && r.resolution == view.textureWidth() + view.textureHeight() * 65536)
            c.name = r.name;
    }
    return c;
}

} // namespace

bool FileFlows::saveImageFile()
{
    return writePhoto(nullptr, {}, nullptr);
}

bool FileFlows::saveImageFile(PhotoFinished finished, QString *name)
{
    return writePhoto(nullptr, std::move(finished), name);
}

bool FileFlows::savePicture(const QImage &picture, PhotoFinished finished, QString *name)
{
    return writePhoto(&picture, std::move(finished), name);
}

bool FileFlows::getPathAndSavePicture(const QImage &picture, PhotoFinished finished)
{
    // When the user cancels the folder choice, the result is false and the finished callback is
    // not called.
    return ensureFolder() && savePicture(picture, std::move(finished));
}

QString FileFlows::makeNewFileName(const QString &extension, const QStringList &companionExtensions) const
{
    return lumavue::makeNewFileName(extension, m_clock(), [this, &companionExtensions](const QString &name) {
        if (m_savedFiles.contains(name) || QFileInfo::exists(pathInFolder(name)))
            return true;
        // Only the last extension is cut off: for "a.b.png" with the companion "csv", the name is
        // taken if "a.b.csv" exists. This lets a group of files share one base name.
        const QString base = QFileInfo(name).completeBaseName();
        for (const QString &e : companionExtensions)
            if (QFileInfo::exists(pathInFolder(base + QLatin1Char('.') + e)))
                return true;
        return false;
    });
}

// Common path of all photos; a null picture means a photo of what the view shows. A refused save
// raises its alert, calls finished with false and returns false at once. After an accepted one,
// the true result means only that writing has begun, and finished gets the real outcome from the
// done callback.
bool FileFlows::writePhoto(const QImage *picture, PhotoFinished finished, QString *savedName)
{
    PreviewView *view = m_window.previewView();
    const QString name = makeNewFileName(m_preferences.imagePNG != 0 ? QStringLiteral("png") : QStringLiteral("jpg"));
    // Set before anything is written, so the caller has the name even when the save fails.
    if (savedName)
        *savedName = name;
    StillRequest request{pathInFolder(name), m_preferences.imagePNG != 0, calibrationOf(*view, m_preferences)};
    // The scale bar option: a photo of a calibrated picture carries its scale visibly.
    if (m_preferences.scaleBarOnPhotos && request.calibration) {
        StillScaleBar bar;
        bar.pixelsPerUnit = float(request.calibration->pixelsPerUnit);
        bar.unit = view->unit();
        bar.corner = m_preferences.scaleBarCorner;
        bar.font = labelFont(m_preferences.textSize);
        request.scaleBar = bar;
    }
    // Name and callback are captured by value because this runs after writePhoto() has returned.
    auto done = [this, name, finished](bool written, const QString &message) {
        --m_photosInFlight;
        if (!written) {
            m_alert(QStringLiteral("Photo not saved"),
                    QStringLiteral("The photo %1 could not be written: %2.").arg(name, message));
        } else {
            showFileSavedWindow(name);
            addSavedFile(name);
        }
        if (finished)
            finished(written, name);
    };
    const bool created = picture ? view->stillExporter().save(*picture, request, done)
                                 : view->saveImageFile(request, done);
    if (!created) {
        m_alert(QStringLiteral("Photo not saved"),
                QStringLiteral("Can not create %1 in %2.").arg(name, m_preferences.url.value_or(QString())));
        if (finished)
            finished(false, name);
        return false;
    }
    // Raised only for an accepted save and lowered again in done. A refused save must therefore
    // leave done uncalled, or the count would be off and finished would be called twice.
    ++m_photosInFlight;
    return true;
}

void FileFlows::recordDidClick()
{
    if (!m_window.isCapturing())
        return;
    withFolder([this] { showRecordWindow(); });
}

void FileFlows::showRecordWindow()
{
    // The step may have been queued by withFolder(), so a dialog can already be open; a second one
    // is not started.
    if (m_recordWindowController)
        return;
    RecordWindowController dialog(m_preferences, &m_window);
    dialog.setDelegate(this);
    dialog.setStopTitle(AppResources::localizedString(QStringLiteral("stop")));
    dialog.setParentWindow(&m_window);
    // The dialog lives on the stack and exec() blocks here with its own event loop, so the pointer
    // is valid only until exec() returns.
    m_recordWindowController = &dialog;
    dialog.exec();
    m_recordWindowController = nullptr;
    // The view may still hold the dialog as its record delegate, and the dialog is destroyed at
    // the end of this function.
    m_window.previewView()->setRecordDelegate(nullptr);
}

void FileFlows::startRecord(RecordWindowController *dialog)
{
    PreviewView *view = m_window.previewView();
    m_recordingFile = makeNewFileName(QStringLiteral("mp4"));
    // The callback keeps its own copy of the name, as m_recordingFile may already belong to the
    // next movie when the outcome arrives.
    const QString name = m_recordingFile;
    view->startRecord(pathInFolder(name), dialog,
                      [this, name](MovieRecorder::Outcome outcome, const QString &message) {
                          recordDidFinish(name, outcome, message);
                      });
    // The movie's still is always a PNG, whatever the photo format; it is not listed.
    const QString still = pathInFolder(movieStillName(name));
    // The still's callback captures only its path: a failure is logged and does not touch the
    // recording.
    view->saveImageFile({still, true, calibrationOf(*view, m_preferences)}, [still](bool written, const QString &message) {
        if (!written)
            qCWarning(lcApp, "The movie's still %s was not written: %s", qUtf8Printable(still), qUtf8Printable(message));
    });
}

void FileFlows::stopRecord()
{
    PreviewView *view = m_window.previewView();
    // Stopping does not yet mean saved: the file is listed only when recordDidFinish() receives
    // the outcome through the callback given to startRecord().
    view->stopRecord();
    // The dialog goes when its run ends; the remaining reports are not for it.
    view->setRecordDelegate(nullptr);
}

void FileFlows::recordDidFinish(const QString &name, MovieRecorder::Outcome outcome, const QString &message)
{
    // The still was requested when recording began, before the outcome was known, so each case
    // decides whether it stays. It is kept with a saved movie and with a failed one that left a
    // file behind.
    switch (outcome) {
    case MovieRecorder::Outcome::Saved:
        showFileSavedWindow(name);
        addSavedFile(name);
        break;
    case MovieRecorder::Outcome::Empty:
        // Nothing was recorded: its still goes too.
        QFile::remove(pathInFolder(movieStillName(name)));
        break;
    case MovieRecorder::Outcome::Failed:
        // A movie that never started leaves no still behind either.
        if (!QFileInfo::exists(pathInFolder(name)))
            QFile::remove(pathInFolder(movieStillName(name)));
        m_alert(QStringLiteral("Movie not saved"),
                QStringLiteral("The movie %1 could not be saved: %2. What was recorded until then stays in the "
                               "folder.")
                    .arg(name, message));
        break;
    }
}

void FileFlows::addSavedFile(const QString &name)
{
    m_savedFiles.append(name);
    emit fileDidSave(name);
}

void FileFlows::folderDidClick()
{
    // Without a usable folder there is nothing to open, so the preferences are opened instead, if
    // an opener was set.
    if (folderIsSet())
        m_urlOpener(*m_preferences.url);
    else if (m_preferencesOpener)
        m_preferencesOpener();
}

void FileFlows::openSavedFile(const QString &name)
{
    if (folderIsSet())
        m_urlOpener(pathInFolder(name));
}

void FileFlows::showFileSavedWindow(const QString &name)
{
    // One window serves all saves: a later file replaces the name shown instead of opening another
    // window.
    if (!m_fileSavedWindowController)
        m_fileSavedWindowController = new FileSavedWindowController(&m_window);
    m_fileSavedWindowController->setFileName(name);
    m_fileSavedWindowController->setParentWindow(&m_window);
    m_fileSavedWindowController->show();
    m_fileSavedWindowController->raise();
}

// Renames a listed file and, for a movie, its still, so that the two keep matching names. True
// means the entry now has the wanted name, which includes no change at all. The list is updated
// last, so a refusal leaves it as it was.
bool FileFlows::renameSavedFile(int index, const QString &typed)
{
    if (index < 0 || index >= m_savedFiles.size())
        return false;
    const QString oldName = m_savedFiles[index];
    if (typed == oldName)
        return true;
    const RenameCheck check = checkNewFileName(oldName, typed);
    auto refuse = [this, &oldName](const QString &why) {
        m_alert(QStringLiteral("Not renamed"), QStringLiteral("%1 keeps its name: %2").arg(oldName, why));
        return false;
    };
    if (!check.ok)
        return refuse(check.error);
    // The checked name can equal the old one although the typed text differed. Without this
    // return, the file would be found under its own name and refused as already existing.
    if (check.name == oldName)
        return true;
    if (!folderIsSet())
        return refuse(QStringLiteral("the folder is not available."));
    const bool movie = isMovieName(oldName);
    const QString from = pathInFolder(oldName), to = pathInFolder(check.name);
    const QString stillFrom = pathInFolder(movieStillName(oldName)), stillTo = pathInFolder(movieStillName(check.name));
    // The list is searched too, since a name in it stays reserved even when its file is no longer
    // in the folder.
    if (QFileInfo::exists(to) || (movie && QFileInfo::exists(stillTo)) || m_savedFiles.contains(check.name))
        return refuse(QStringLiteral("a file named %1 already exists.").arg(check.name));
    // QFile::rename never replaces an existing file.
    if (!QFile::rename(from, to))
        return refuse(QStringLiteral("the file could not be renamed."));
    // The movie has already been renamed here, so if its still cannot follow, the movie is given
    // its old name back. A movie without a still is renamed alone.
    if (movie && QFileInfo::exists(stillFrom) && !QFile::rename(stillFrom, stillTo)) {
        QFile::rename(to, from);
        return refuse(QStringLiteral("its still picture could not be renamed."));
    }
    m_savedFiles[index] = check.name;
    return true;
}

} // namespace lumavue
