#pragma once

#include "core/MediaTime.h"
#include "core/VideoFrame.h"
#include "preview/movie/MovieFormat.h"

#include <memory>
#include <string>

namespace lumavue {

// One movie file being written: BGRA frames are scaled and converted to YUV 4:2:0, encoded
// with libx264 and muxed into MP4. The file is fragmented (an empty index first, then one
// fragment per key frame or half second, flushed to the file at once), so a process that is killed, or a
// recording that is never finished, leaves a file that players read up to the last complete
// fragment. This is the only place that talks to FFmpeg. Not thread-safe: one thread at a time.
class MovieWriter {
public:
    // Creates (or replaces) the file and writes its header; null with a message on failure.
    static std::unique_ptr<MovieWriter> create(const std::string &path, const MovieFormat &format,
                                               std::string *error);
    ~MovieWriter(); // closes the file without finishing it if finish() was not called
    MovieWriter(const MovieWriter &) = delete;
    MovieWriter &operator=(const MovieWriter &) = delete;

    // Appends one frame shown at `time` (any origin; the first appended frame starts the movie).
    // Frames of another size than the movie are scaled to it.
    bool appendFrame(const VideoFrame &frame, MediaTime time, std::string *error);
    // Drains the encoder, writes the last fragment and the seek index, closes the file.
    bool finish(std::string *error);

    int64_t framesAppended() const { return m_framesAppended; }
    // The encoder or the file failed; nothing more can be appended.
    bool broken() const { return m_broken; }
    const MovieFormat &format() const { return m_format; }

private:
    struct FFmpeg;
    MovieWriter(const MovieFormat &format, std::string path);
    bool open(std::string *error);
    bool drainPackets(std::string *error);

    MovieFormat m_format;
    std::string m_path;
    std::unique_ptr<FFmpeg> m_ff;
    bool m_haveStart = false;
    MediaTime m_start;
    int64_t m_lastPts = -1;
    int64_t m_framesAppended = 0;
    bool m_finished = false;
    bool m_broken = false;
};

} // namespace lumavue
