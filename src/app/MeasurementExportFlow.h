#pragma once

#include "measure/MeasurementExport.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QMenu;

namespace lumavue {

class FileFlows;
class Preferences;
class PreviewWindowController;

// "Export Measurements…": writes the figures on the picture as a CSV table and an SVG drawing
// into the photo folder, named like a photo (the time of the export), and offers to take the
// matching photo at the same moment under the same base name.
class MeasurementExportFlow : public QObject {
    Q_OBJECT
public:
    // Seams the tests replace; by default they ask and tell the user in message boxes.
    using PhotoQuestion = std::function<bool()>;
    using Alert = std::function<void(const QString &title, const QString &text)>;

    MeasurementExportFlow(PreviewWindowController &window, FileFlows &files, Preferences &preferences);

    void addMenuItem(QMenu *menu);
    // The whole command; the bare names written (CSV, SVG and the photo when taken), or none.
    QStringList exportMeasurements();
    // What would be exported now.
    MeasurementExportContext exportContext() const;

    void setPhotoQuestion(PhotoQuestion f) { m_askForPhoto = std::move(f); }
    void setAlert(Alert f) { m_alert = std::move(f); }

private:
    bool writeFile(const QString &name, const std::string &contents);

    PreviewWindowController &m_window;
    FileFlows &m_files;
    Preferences &m_preferences;
    PhotoQuestion m_askForPhoto;
    Alert m_alert;
};

} // namespace lumavue
