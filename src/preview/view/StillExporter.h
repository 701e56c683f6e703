#pragma once

#include "core/SerialQueue.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace lumavue {

// The scale of a calibrated picture, written into the photo so image tools show true sizes.
struct StillCalibration {
    double pixelsPerUnit = 0.0; // > 0
    int unit = 0;               // 0 millimetres, anything else micrometres
    QString name;               // the calibration's slot name
};

// A scale bar to burn into the photo (the option for calibrated pictures); see ScaleBarPainter.
struct StillScaleBar {
    float pixelsPerUnit = 0.0f;
    QString unit;   // "mm" or "μm"
    int corner = 0; // 0 bottom right, 1 bottom left, 2 top right, 3 top left
    QFont font;     // family of the label
};

struct StillRequest {
    QString path;     // full file path
    bool png = false; // PNG, else JPEG at quality 80
    std::optional<StillCalibration> calibration;
    std::optional<StillScaleBar> scaleBar = std::nullopt;
};

// Writes photos. The picture is read back on the GUI thread (by the caller); encoding and
// writing run on a worker thread, and the outcome is reported back on the GUI thread.
class StillExporter : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(bool written, const QString &message)>;

    explicit StillExporter(QObject *parent = nullptr);
    ~StillExporter() override; // waits for photos still being written

    // Creates the file at once: false (with the log line "Can NOT save file: <path>") when it
    // cannot be created. Otherwise true, and `done` follows once the file is complete; a file
    // whose write fails is removed again.
    bool save(const QImage &picture, const StillRequest &request, Completion done);
    // Blocks until every photo handed over has been written (tests, shutdown).
    void waitUntilIdle() { m_queue.drain(); }

    // PNG or JPEG bytes of `picture` (32-bit, alpha ignored), with the scale fields and a text
    // entry "Calibration" when a calibration is given, and no scale fields otherwise.
    static QByteArray encode(const QImage &picture, const StillRequest &request, QString *error);
    // The text entry written for a calibration.
    static QString calibrationText(const StillCalibration &calibration, QSize pictureSize);

private:
    SerialQueue m_queue{"still-export"};
};

} // namespace lumavue
