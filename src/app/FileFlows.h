#pragma once

#include "preview/movie/MovieRecorder.h"
#include "preview/ui/RecordWindowController.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QStringList>

#include <functional>

class QMenuBar;

namespace lumavue {

class FileSavedWindowController;
class Preferences;
class PreviewWindowController;

// The photo, record and folder commands of the main window: makes sure a folder is chosen,
// names each new file after the current time, has the preview view write it, keeps the list of
// files saved since start and announces each one.
class FileFlows : public QObject, public RecordWindowDelegate {
    Q_OBJECT
public:
    // Seams the tests replace; by default they are the desktop's.
    using FolderChooser = std::function<QString(QWidget *parent, const QString &message)>;
    using UrlOpener = std::function<void(const QString &path)>;
    using Alert = std::function<void(const QString &title, const QString &text)>;
    using Clock = std::function<QDateTime()>;

    FileFlows(PreviewWindowController &window, Preferences &preferences);
    ~FileFlows() override;

    void getPathAndSaveImage();
    bool saveImageFile();
    // A photo's outcome once its file is complete (GUI thread): written or not, and its bare name.
    using PhotoFinished = std::function<void(bool written, const QString &name)>;
    // Takes a photo into the set folder like saveImageFile; `finished` follows (also when the
    // file cannot be created) and *name receives the photo's name at once.
    bool saveImageFile(PhotoFinished finished, QString *name = nullptr);
    // Saves a given picture (at the picture size, e.g. the sharpest frame of Capture Sharpest) as
    // a photo: named, announced and listed like any other.
    bool savePicture(const QImage &picture, PhotoFinished finished = {}, QString *name = nullptr);
    // Asks for the folder when none is set; true once one is (false: the user cancelled).
    bool ensureFolder();
    // savePicture, asking for a folder first if none is set; false when the user cancels that
    // or the file cannot be created.
    bool getPathAndSavePicture(const QImage &picture, PhotoFinished finished = {});
    // A free name with that extension whose base name matches none of `companions` either
    // (files saved together, such as a measurement export and its photo).
    QString makeNewFileName(const QString &extension, const QStringList &companionExtensions) const;
    void recordDidClick();
    void showRecordWindow();
    void startRecord(RecordWindowController *dialog) override;
    void stopRecord() override;
    void folderDidClick();
    QString makeNewFileName(const QString &extension) const;
    void showFileSavedWindow(const QString &name);

    // Bare names of the photos and movies saved since start, in saving order.
    const QStringList &savedFiles() const { return m_savedFiles; }
    // Renames a saved file on disk (a movie with its still) and in the list; false, with a
    // message to the user and nothing changed, when the name is refused or the rename fails.
    bool renameSavedFile(int index, const QString &typed);
    // The full path of a bare name in the folder; empty while no folder is set.
    QString pathInFolder(const QString &name) const;
    // Opens a saved file with the desktop's default application.
    void openSavedFile(const QString &name);

    const QString &recordingFile() const { return m_recordingFile; }
    FileSavedWindowController *fileSavedWindowController() const { return m_fileSavedWindowController; }
    RecordWindowController *recordWindowController() const { return m_recordWindowController; }
    // Photos whose file is still being written.
    int photosInFlight() const { return m_photosInFlight; }

    void setFolderChooser(FolderChooser f) { m_folderChooser = std::move(f); }
    void setUrlOpener(UrlOpener f) { m_urlOpener = std::move(f); }
    void setAlert(Alert f) { m_alert = std::move(f); }
    void setClock(Clock f) { m_clock = std::move(f); }
    // Asks for the options dialog (the folder command without a folder).
    void setPreferencesOpener(std::function<void()> f) { m_preferencesOpener = std::move(f); }

signals:
    // A photo or movie was added to savedFiles.
    void fileDidSave(const QString &name);

private:
    bool folderIsSet() const;
    // Runs `then` once a folder is set, asking for one first if needed.
    void withFolder(std::function<void()> then);
    void recordDidFinish(const QString &name, MovieRecorder::Outcome outcome, const QString &message);
    void addSavedFile(const QString &name);
    // Writes the composed picture (picture null) or the given one under a new photo name.
    bool writePhoto(const QImage *picture, PhotoFinished finished, QString *savedName);

    PreviewWindowController &m_window;
    Preferences &m_preferences;
    QStringList m_savedFiles;
    QString m_recordingFile;
    FileSavedWindowController *m_fileSavedWindowController = nullptr;
    RecordWindowController *m_recordWindowController = nullptr;
    int m_photosInFlight = 0;

    FolderChooser m_folderChooser;
    UrlOpener m_urlOpener;
    Alert m_alert;
    Clock m_clock;
    std::function<void()> m_preferencesOpener;
};

} // namespace lumavue
