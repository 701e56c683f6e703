/*
 * Encodes small generated pictures as PNG and JPEG and reads the raw header bytes as well as Qt's
 * decoded result, so both the density fields and the pixels are checked. The encoding tests call
 * the static encode function and need no application object. The last test goes through save,
 * which answers twice: its return value tells whether the job was accepted, and a callback reports
 * the outcome later, once the event loop runs.
 */
#include "preview/view/StillExporter.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumavue;

namespace {

// Qt keeps references to argc and argv for the application's whole life, hence the statics. The
// instance is made on the first call and is not deleted.
QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "preview_still_export_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *instance = new QCoreApplication(argc, argv);
    return *instance;
}

QImage testPicture(int w = 64, int h = 48)
{
    QImage image(w, h, QImage::Format_ARGB32);
    // The largest products are 63 * 4 = 252 and 47 * 5 = 235, so at the default size no channel
    // overflows and each pixel differs from its neighbours.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba(x * 4, y * 5, 128, 0)); // alpha carries nothing
    return image;
}

// The chunk of the given type in a PNG, or an empty array.
QByteArray pngChunk(const QByteArray &png, const char *type)
{
    // Skips the 8-byte PNG signature. A chunk is a big-endian length, a 4-byte type, the data and
    // a 4-byte CRC, so it takes length + 12 bytes and an empty one still needs 12.
    int pos = 8;
    while (pos + 12 <= png.size()) {
        const auto *p = reinterpret_cast<const uint8_t *>(png.constData() + pos);
        const int length = int(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]);
        if (png.mid(pos + 4, 4) == QByteArray(type))
            return png.mid(pos + 8, length);
        pos += length + 12;
    }
    return {};
}

uint32_t be32(const QByteArray &b, int at)
{
    const auto *p = reinterpret_cast<const uint8_t *>(b.constData() + at);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// 123.5 pixels per millimetre: 123500 per metre in a PNG, 1235 per centimetre in a JFIF header.
const StillCalibration kMillimetres{123.5, 0, QStringLiteral("10x objective")};

} // namespace

TEST(StillExporter, PngIsOpaqueAndCarriesTheScaleOnlyWhenCalibrated)
{
    const QImage picture = testPicture();
    QString error;
    const QByteArray plain = StillExporter::encode(picture, {QString(), true, std::nullopt}, &error);
    ASSERT_FALSE(plain.isEmpty()) << error.toStdString();
    // IHDR holds width and height in four bytes each, then the bit depth, so the colour type is
    // byte 9.
    EXPECT_EQ(uint8_t(pngChunk(plain, "IHDR")[9]), 2) << "colour type RGB, no alpha";
    EXPECT_TRUE(pngChunk(plain, "pHYs").isEmpty());
    const QImage decoded = QImage::fromData(plain, "png");
    EXPECT_EQ(decoded.size(), picture.size());
    // The mask drops alpha, which is 0 in the source picture but opaque after the export.
    EXPECT_EQ(decoded.pixel(10, 7) & 0xffffff, picture.pixel(10, 7) & 0xffffff);

    const QByteArray calibrated = StillExporter::encode(picture, {QString(), true, kMillimetres}, &error);
    const QByteArray phys = pngChunk(calibrated, "pHYs");
    ASSERT_EQ(phys.size(), 9);
    EXPECT_EQ(be32(phys, 0), 123500u) << "pixels per metre";
    EXPECT_EQ(be32(phys, 4), 123500u);
    EXPECT_EQ(phys[8], 1) << "unit: metre";
    const QImage withText = QImage::fromData(calibrated, "png");
    EXPECT_EQ(withText.text(QStringLiteral("Calibration")),
              QStringLiteral("123.5000 pixels per mm; calibration \"10x objective\"; picture 64x48"));

    // Unit 1 counts per micrometre: 0.25 pixels * 1,000,000 = 250000 per metre.
    const StillCalibration micrometres{0.25, 1, QStringLiteral("fine")};
    const QByteArray um = StillExporter::encode(picture, {QString(), true, micrometres}, &error);
    EXPECT_EQ(be32(pngChunk(um, "pHYs"), 0), 250000u);
}

TEST(StillExporter, JpegWritesTheDensityInDotsPerCentimetre)
{
    const QImage picture = testPicture();
    QString error;
    const QByteArray plain = StillExporter::encode(picture, {QString(), false, std::nullopt}, &error);
    ASSERT_GT(plain.size(), 20) << error.toStdString();
    // The JFIF name follows the start marker, the APP0 marker and the segment length, two bytes
    // each. Five bytes of name and two of version put the unit at 13 and the horizontal density at
    // 14 and 15.
    EXPECT_EQ(plain.mid(6, 5), QByteArray("JFIF\0", 5));
    EXPECT_EQ(plain[13], 0) << "no unit: aspect ratio only";
    EXPECT_EQ(QImage::fromData(plain, "jpeg").size(), picture.size());

    const QByteArray calibrated = StillExporter::encode(picture, {QString(), false, kMillimetres}, &error);
    EXPECT_EQ(calibrated[13], 2) << "dots per centimetre";
    const int density = uint8_t(calibrated[14]) << 8 | uint8_t(calibrated[15]);
    EXPECT_EQ(density, 1235);
    EXPECT_TRUE(calibrated.contains("calibration \"10x objective\""));
    const QImage decoded = QImage::fromData(calibrated, "jpeg");
    EXPECT_EQ(decoded.size(), picture.size());
    // The tolerance of 100 per metre equals one step of the stored whole number of dots per
    // centimetre.
    EXPECT_NEAR(decoded.dotsPerMeterX(), 123500, 100);
}

TEST(StillExporter, FilesAreWrittenOffTheCallerAndFailuresLeaveNothing)
{
    app();
    QTemporaryDir dir;
    StillExporter exporter;

    // A folder that does not exist: the file cannot be created.
    EXPECT_FALSE(exporter.save(testPicture(), {dir.filePath("missing/a.png"), true, std::nullopt}, {}));

    // The callback writes to these locals by reference, so the test has to wait for it before
    // going on. qWaitFor runs the event loop meanwhile, for up to five seconds.
    bool done = false, written = false;
    const QString path = dir.filePath("a.png");
    ASSERT_TRUE(exporter.save(testPicture(), {path, true, std::nullopt}, [&](bool ok, const QString &) {
        done = true;
        written = ok;
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_TRUE(written);
    EXPECT_EQ(QImage(path).size(), QSize(64, 48));

    // Encoding fails after the file was created: the partial file goes and the caller is told.
    done = false;
    QString message;
    const QString broken = dir.filePath("b.jpg");
    // A null image still gives a true return, because the file can be created; the encoding error
    // arrives through the callback with a message.
    ASSERT_TRUE(exporter.save(QImage(), {broken, false, std::nullopt}, [&](bool ok, const QString &m) {
        done = true;
        written = ok;
        message = m;
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_FALSE(written);
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(QFile::exists(broken));
}
