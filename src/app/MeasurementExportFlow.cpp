/*
 * Exports the measured figures of the live picture as a CSV file and an SVG file that share one
 * base name. A run collects the figures and the export settings, optionally takes a photo, settles
 * on a free name, then writes the CSV before the SVG. Each step can end the run early, and the
 * returned list tells how far it got. Questions and warnings go through two replaceable callbacks,
 * so the flow itself opens no message box.
 */
#include "app/MeasurementExportFlow.h"

#include "app/FileFlows.h"
#include "app/PreviewWindowController.h"
#include "core/Log.h"
#include "preview/view/PreviewView.h"
#include "settings/Preferences.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>

namespace lumavue {

// The window becomes the QObject parent and so deletes this object. The file flows and preferences
// are held by reference and must stay alive as long as it does.
MeasurementExportFlow::MeasurementExportFlow(PreviewWindowController &window, FileFlows &files,
                                             Preferences &preferences)
    : QObject(&window), m_window(window), m_files(files), m_preferences(preferences)
{
    m_askForPhoto = [this] {
        return QMessageBox::question(&m_window, tr("Export Measurements"),
                                     tr("Take the matching photo as well, under the same name?"),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            == QMessageBox::Yes;
    };
    m_alert = [this](const QString &title, const QString &text) { QMessageBox::warning(&m_window, title, text); };
}

void MeasurementExportFlow::addMenuItem(QMenu *menu)
{
    QAction *a = menu->addAction(tr("&Export Measurements…"), this, [this] { exportMeasurements(); });
    a->setObjectName(QStringLiteral("exportMeasurementsAction"));
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    // The action is enabled or disabled only when the menu opens. The shortcut can fire without
    // that, which is why exportMeasurements tests for capturing itself.
    connect(menu, &QMenu::aboutToShow, a, [this, a] { a->setEnabled(m_window.isCapturing()); });
}

MeasurementExportContext MeasurementExportFlow::exportContext() const
{
    const PreviewView *view = m_window.previewView();
    MeasurementExportContext c;
    c.pictureWidth = view->textureWidth();
    c.pictureHeight = view->textureHeight();
    c.pixelsPerUnit = view->pixelsPerUnit();
    c.unit = view->unit().toStdString();
    // The name of the calibration in use, when it was made at this picture size.
    const int slot = m_preferences.calibration;
    // The slot is range-checked before it is used as an index; without a scale or a valid slot the
    // calibration name stays empty.
    if (c.pixelsPerUnit > 0.0f && slot >= 0 && slot < kCalibrationSlots) {
        const CalibrationRecord &r = m_preferences.calibrations[size_t(slot)];
        // The picture size is packed into one number, height in the upper 16 bits: 1920 by 1080
        // gives 1920 + 1080 * 65536 = 70780800. A calibration made at another size does not match
        // and is not named.
        if (r.ppu > 0 && r.resolution == c.pictureWidth + c.pictureHeight * 65536)
            c.calibrationName = r.name.toStdString();
    }
    auto rgb = [](const RGBColor &k) { return RgbColor{k.red, k.green, k.blue}; };
    c.style.lineColor = rgb(m_preferences.lineColor);
    c.style.textColor = rgb(m_preferences.textColor);
    c.style.gridColor = rgb(m_preferences.gridColor);
    c.style.textSize = m_preferences.textSize;
    return c;
}

bool MeasurementExportFlow::writeFile(const QString &name, const std::string &contents)
{
    // Written aside and renamed into place: a full disk never leaves half a file.
    QSaveFile file(m_files.pathInFolder(name));
    // A short write counts as a failure too. Returning without commit drops the temporary file and
    // leaves an existing file of that name as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents.data(), qint64(contents.size())) != qint64(contents.size())
        || !file.commit()) {
        qCWarning(lcApp, "Could not write %s: %s", qUtf8Printable(file.fileName()), qUtf8Printable(file.errorString()));
        m_alert(tr("Measurements not exported"), tr("%1 could not be written: %2.").arg(name, file.errorString()));
        return false;
    }
    return true;
}

QStringList MeasurementExportFlow::exportMeasurements()
{
    if (!m_window.isCapturing())
        return {};
    const std::vector<SHAPE> &shapes = m_window.previewView()->shapeModel().shapes();
    const MeasurementExportContext context = exportContext();
    const std::vector<FigureRecord> records = measurementRecords(shapes, context);
    // Tested before the photo question, so an export with no figures never takes a photo.
    if (records.empty()) {
        m_alert(tr("Export Measurements"), tr("There are no figures on the picture to export."));
        return {};
    }
    if (!m_files.ensureFolder())
        return {};

    QStringList written;
    QString base;
    if (m_askForPhoto && m_askForPhoto()) {
        // The photo first, so the figures and the picture share one moment and one name.
        QString photo;
        // A photo that fails does not stop the export: base stays empty and a new name is made
        // below.
        if (m_files.saveImageFile({}, &photo)) {
            written << photo;
            base = QFileInfo(photo).completeBaseName();
        }
    }
    const QString csvName = base + QStringLiteral(".csv");
    const QString svgName = base + QStringLiteral(".svg");
    // The empty test comes first because the names would then be bare suffixes. If either file
    // already exists, both move to a new name and nothing is overwritten; the photo then keeps its
    // own, different name.
    if (base.isEmpty() || QFileInfo::exists(m_files.pathInFolder(csvName)) || QFileInfo::exists(m_files.pathInFolder(svgName)))
        base = QFileInfo(m_files.makeNewFileName(QStringLiteral("csv"), {QStringLiteral("svg")})).completeBaseName();

    const QString csv = base + QStringLiteral(".csv");
    const QString svg = base + QStringLiteral(".svg");
    if (!writeFile(csv, measurementsCsv(records, context)))
        return written;
    written << csv;
    // When the SVG fails, the CSV and the photo stay on disk and are still returned; writeFile has
    // already told the user.
    if (!writeFile(svg, measurementsSvg(shapes, context, base.toStdString())))
        return written;
    written << svg;
    qCInfo(lcApp, "Exported %zu figures to %s and %s", records.size(), qUtf8Printable(csv), qUtf8Printable(svg));
    m_files.showFileSavedWindow(csv);
    return written;
}

} // namespace lumavue
