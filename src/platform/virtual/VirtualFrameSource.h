#pragma once

// Produces the virtual microscope's frames in their wire format, as a USB camera would send them:
// MJPEG compressed with TurboJPEG (4:2:2, quality 85) or packed YUYV (BT.601 video range).
//
// The static specimen is drawn and converted to planar Y'CbCr 4:2:2 once per format; each frame
// then costs the drifting particle (drawn into the luma plane and taken out again) and the
// encode (MJPEG) or the interleave (YUYV), which keeps 1920 x 1080 at 30 fps well within one core.

#include "devices/CaptureDevice.h"
#include "platform/virtual/VirtualPictureResponse.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumavue {

class VirtualFrameSource {
public:
    // Quality and subsampling of the MJPEG frames, as typical UVC microscopes send them.
    static constexpr int kJpegQuality = 85;

    struct WireFrame {
        const uint8_t *data = nullptr;
        size_t size = 0;
        size_t bytesPerLine = 0; // 0 for compressed formats
    };

    VirtualFrameSource();
    ~VirtualFrameSource();
    VirtualFrameSource(const VirtualFrameSource &) = delete;
    VirtualFrameSource &operator=(const VirtualFrameSource &) = delete;

    // Prepares the specimen for the format ('dmb1' or 'yuvs', even width, positive size).
    bool configure(const DeviceFormat &format, std::string *error);
    const DeviceFormat &format() const { return m_format; }

    // The frame at stream time `seconds`: the specimen with the particle where it is then, or
    // the zoom-signal picture. The bytes stay valid until the next call or configure.
    bool produceFrame(double seconds, bool zoomSignal, WireFrame *out, std::string *error);

    // Focus wheel position in steps from the sharp position (VirtualFocus.h); the specimen is
    // blurred again only when the resulting blur changes.
    void setFocusSteps(int steps);
    int focusSteps() const { return m_focusSteps; }

    // The simulated camera's image controls; later frames show their effect.
    void setCameraControls(const VirtualCameraControls &controls);

private:
    struct Planes {
        int width = 0;
        int height = 0;
        int chromaWidth = 0;
        std::vector<uint8_t> y, cb, cr;
    };

    // Room for one encoded frame. The worst-case JPEG size is about as large as a BGRA frame,
    // while a frame fills a small part of it; the bytes are left uninitialised, so only the
    // pages an encoder has written take memory.
    struct WireBuffer {
        std::unique_ptr<uint8_t[]> bytes;
        size_t capacity = 0;
        size_t size = 0; // bytes of the last encoded frame

        void reset(size_t newCapacity)
        {
            bytes.reset(newCapacity ? new uint8_t[newCapacity] : nullptr);
            capacity = newCapacity;
            size = 0;
        }
    };

    bool isJpeg() const;
    void toPlanes(const struct VideoFrame &bgra, Planes &planes) const;
    bool encode(const Planes &planes, const uint8_t *luma, WireBuffer &wire, std::string *error);
    // Draws the particle into `luma` (the shown specimen's own plane), first saving the pixels
    // it covers into m_underParticle; restoreUnderParticle puts them back after the encode.
    void drawParticle(double seconds, uint8_t *luma);
    void restoreUnderParticle(uint8_t *luma) const;
    void prepareSpecimen();
    void applyCameraControls();
    Planes &shownSpecimen() { return m_response.isNeutral() ? m_specimen : m_adjusted; }

    DeviceFormat m_format;
    Planes m_specimen;                 // static specimen, blurred by the focus
    // The specimen in focus as BGRA, the source of every blurred one: drawn on the first focus
    // change and kept from then on, so a stream that stays in focus never holds it.
    VideoFrame m_sharpSpecimen;
    int m_focusSteps = 0;
    int m_blurRadius = 0;
    VirtualCameraControls m_controls;
    VirtualPictureResponse m_response;
    Planes m_adjusted;                 // the specimen as the camera's controls render it
    struct Box {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    Box m_particleBox;                   // the pixels the particle was drawn over
    std::vector<uint8_t> m_underParticle; // their specimen luma, row by row
    WireBuffer m_wire;                 // encoded frame
    WireBuffer m_zoomWire;             // encoded zoom-signal frame, made on first use
    void *m_compressor = nullptr;      // TurboJPEG handle
};

} // namespace lumavue
