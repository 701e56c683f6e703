/*
 * Turns a 32-bit picture into PNG or JPEG bytes and writes them to a file. save() opens the file
 * on the calling thread, then posts a job that encodes, writes, closes and reports back. encode()
 * relabels the pixels as opaque, burns in a scale bar if one is requested and passes the result to
 * one of the two encoders. A calibration goes into the photo twice, as the format's physical
 * resolution and as readable text.
 */
#include "preview/view/StillExporter.h"

#include "core/Log.h"
#include "measure/qt/ScaleBarPainter.h"

#include <QBuffer>
#include <QImageWriter>
#include <QFile>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace lumavue {

namespace {

constexpr int kJpegQuality = 80;

// 200 pixels per mm gives 200000 per metre; 2 pixels per micrometre gives 2000000.
double pixelsPerMetre(const StillCalibration &c)
{
    return c.pixelsPerUnit * (c.unit == 0 ? 1000.0 : 1000000.0);
}

uint32_t readBE32(const char *p)
{
    // Read as unsigned bytes: a plain char of 0x80 or more may be negative and would spread its
    // sign over the higher bits.
    const auto *u = reinterpret_cast<const uint8_t *>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
}

// Qt writes a physical size (its screen's 96 dpi) into every PNG; an uncalibrated photo has no
// physical size, so that chunk goes.
QByteArray withoutPngChunk(const QByteArray &png, const char type[4])
{
    QByteArray out = png.left(8);
    int pos = 8;
    while (pos + 12 <= png.size()) {
        // The length field counts the data only; the field itself, the type and the CRC add 12
        // bytes, so a pHYs chunk with 9 bytes of data takes up 21.
        const uint32_t length = readBE32(png.constData() + pos);
        const qsizetype chunk = qsizetype(length) + 12;
        if (chunk > png.size() - pos)
            return png; // not a PNG we understand: leave it as Qt wrote it
        if (png.mid(pos + 4, 4) != QByteArray(type, 4))
            out.append(png.constData() + pos, chunk);
        pos += int(chunk);
    }
    return out;
}

QByteArray encodePng(const QImage &picture, const StillRequest &request, QString *error)
{
    QImage image = picture;
    if (request.calibration) {
        const int dpm = int(std::lround(pixelsPerMetre(*request.calibration)));
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
        image.setText(QStringLiteral("Calibration"),
                      StillExporter::calibrationText(*request.calibration, picture.size()));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        if (error)
            *error = writer.errorString();
        return {};
    }
    return request.calibration ? bytes : withoutPngChunk(bytes, "pHYs");
}

QByteArray encodeJpeg(const QImage &picture, const StillRequest &request, QString *error)
{
    std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
    if (!tj) {
        if (error)
            *error = QStringLiteral("the JPEG encoder could not start");
        return {};
    }
    // Starting from a null pointer, TurboJPEG allocates the output itself, so it is tjFree that
    // has to release it, on failure as well as after the copy.
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    // 32-bit pixels are B, G, R, A in memory on a little-endian machine.
    const int rc = tjCompress2(tj.get(), picture.constBits(), picture.width(), int(picture.bytesPerLine()),
                               picture.height(), TJPF_BGRX, &jpeg, &size, TJSAMP_420, kJpegQuality,
                               TJFLAG_ACCURATEDCT);
    if (rc != 0) {
        if (error)
            *error = QString::fromUtf8(tjGetErrorStr2(tj.get()));
        tjFree(jpeg);
        return {};
    }
    QByteArray bytes(reinterpret_cast<const char *>(jpeg), qsizetype(size));
    tjFree(jpeg);

    // JFIF header: FF D8, FF E0, length, "JFIF\0", version, units (13), X density (14), Y (16).
    const bool jfif = bytes.size() > 20 && uint8_t(bytes[2]) == 0xFF && uint8_t(bytes[3]) == 0xE0
        && bytes.mid(6, 5) == QByteArray("JFIF\0", 5);
    if (!request.calibration || !jfif)
        return bytes;
    const double dotsPerCm = pixelsPerMetre(*request.calibration) / 100.0;
    // The density field has 16 bits and must not be zero, hence 1 to 65535. 200 pixels per mm is
    // 2000 dots per centimetre, stored as the bytes 07 D0.
    const int density = int(std::clamp<double>(std::lround(dotsPerCm), 1, 65535));
    bytes[13] = char(2); // dots per centimetre
    bytes[14] = char(density >> 8);
    bytes[15] = char(density & 0xFF);
    bytes[16] = char(density >> 8);
    bytes[17] = char(density & 0xFF);
    // A comment segment with the calibration, right after the JFIF header.
    const QByteArray text = StillExporter::calibrationText(*request.calibration, picture.size()).toUtf8().left(60000);
    // The segment length at offset 4 counts its own two bytes but not the marker before it, so a
    // length of 16 gives 20, the first byte after the header.
    const int app0End = 4 + (uint8_t(bytes[4]) << 8 | uint8_t(bytes[5]));
    QByteArray comment("\xFF\xFE", 2);
    // This length includes its own two bytes as well; the cut to 60000 bytes above keeps it within
    // 16 bits.
    const int length = int(text.size()) + 2;
    comment.append(char(length >> 8));
    comment.append(char(length & 0xFF));
    comment.append(text);
    bytes.insert(app0End, comment);
    return bytes;
}

} // namespace

StillExporter::StillExporter(QObject *parent) : QObject(parent) {}

StillExporter::~StillExporter()
{
    // A completion still waiting in the event loop is dropped with the object, since Qt discards
    // queued calls to a destroyed receiver.
    m_queue.drain();
}

QString StillExporter::calibrationText(const StillCalibration &c, QSize size)
{
    return QStringLiteral("%1 pixels per %2; calibration \"%3\"; picture %4x%5")
        .arg(c.pixelsPerUnit, 0, 'f', 4)
        .arg(c.unit == 0 ? QStringLiteral("mm") : QStringLiteral("μm"))
        .arg(c.name)
        .arg(size.width())
        .arg(size.height());
}

QByteArray StillExporter::encode(const QImage &picture, const StillRequest &request, QString *error)
{
    if (picture.isNull() || picture.depth() != 32) {
        if (error)
            *error = QStringLiteral("there is no picture to save");
        return {};
    }
    // The composed picture's alpha carries nothing: the photo has none.
    QImage opaque = picture;
    // Only the format label changes and no pixel is converted. Shared pixel data is detached
    // first, so the caller's image keeps its own format.
    if (opaque.format() != QImage::Format_RGB32)
        opaque.reinterpretAsFormat(QImage::Format_RGB32);
    if (request.scaleBar) {
        const StillScaleBar &bar = *request.scaleBar;
        opaque = opaque.copy(); // the caller's picture stays as it was
        const ScaleBarLayout layout = burnScaleBar(opaque, bar.pixelsPerUnit, bar.unit,
                                                   ScaleBarCorner(std::clamp(bar.corner, 0, 3)), bar.font);
        if (!layout.valid)
            qCInfo(lcPreview, "No scale bar fits %dx%d at %g pixels per %s", opaque.width(), opaque.height(),
                   double(bar.pixelsPerUnit), qUtf8Printable(bar.unit));
    }
    return request.png ? encodePng(opaque, request, error) : encodeJpeg(opaque, request, error);
}

bool StillExporter::save(const QImage &picture, const StillRequest &request, Completion done)
{
    // Opened before the job is posted, so that a bad path shows in the return value; `done` is
    // then never called. Mode "wb" empties an existing file right here.
    FILE *file = std::fopen(QFile::encodeName(request.path).constData(), "wb");
    if (!file) {
        qCWarning(lcPreview, "Can NOT save file: %s", qUtf8Printable(request.path));
        return false;
    }
    // The destructor drains the queue, so `this` outlives every job.
    m_queue.post([this, picture, request, file, done = std::move(done)] {
        QString error;
        const QByteArray bytes = encode(picture, request, &error);
        bool ok = !bytes.isEmpty();
        if (ok && std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file) != size_t(bytes.size())) {
            ok = false;
            error = QStringLiteral("the disk may be full");
        }
        // fclose stands left of && because it has to run even after a failure. It also flushes
        // buffered bytes, so a full disk may show only at this point.
        if (std::fclose(file) != 0 && ok) {
            ok = false;
            error = QStringLiteral("the disk may be full");
        }
        if (!ok) {
            // The file has existed since save() opened it, so a failed job would otherwise leave
            // an empty or partial photo behind.
            std::remove(QFile::encodeName(request.path).constData());
            qCWarning(lcPreview, "Could not write %s: %s", qUtf8Printable(request.path), qUtf8Printable(error));
        }
        const QString message = ok ? QString() : error;
        if (done)
            QMetaObject::invokeMethod(this, [done, ok, message] { done(ok, message); }, Qt::QueuedConnection);
    });
    return true;
}

} // namespace lumavue
