/*
 * Encodes BGRA pictures as H.264 into a fragmented MP4 that grows on disk while recording. Opening
 * prepares the encoder, then the file and its header, and a writer is handed out only if all of
 * that worked. Each appended picture is given a time stamp, converted to YUV and sent to the
 * encoder, whose packets are drained into the file straight away. Finishing drains the encoder a
 * last time, writes the trailer and closes the file. An encoder or file error while appending
 * marks the writer broken, after which it takes no more frames.
 */
#include "preview/movie/MovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace lumavue {

namespace {

// Time stamps in the file count in 1/90000 s, fine enough for any camera clock.
constexpr AVRational kTimeBase{1, 90000};

std::string ffError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Code 0 means the failure did not come from FFmpeg, so no library text is added. Callers may pass
// a null error.
void setError(std::string *error, const std::string &what, int code)
{
    if (error)
        *error = code ? what + ": " + ffError(code) : what;
}

} // namespace

// Owns the FFmpeg objects of one movie. All pointers start null and the free functions accept
// null, so an open that stopped halfway is cleaned up too. The stream belongs to the format
// context and is freed with it.
struct MovieWriter::FFmpeg {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *scaler = nullptr;

    ~FFmpeg()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            // Freeing the format context does not close its file. After finish, pb is already
            // null; this closes the file of a writer dropped earlier, without a trailer.
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

MovieWriter::MovieWriter(const MovieFormat &format, std::string path)
    : m_format(format), m_path(std::move(path)), m_ff(std::make_unique<FFmpeg>())
{
}

MovieWriter::~MovieWriter() = default;

std::unique_ptr<MovieWriter> MovieWriter::create(const std::string &path, const MovieFormat &format,
                                                 std::string *error)
{
    // 4:2:0 keeps one colour sample for each 2 x 2 block of pixels, hence the even sizes.
    if (format.width <= 0 || format.height <= 0 || format.width % 2 || format.height % 2) {
        setError(error, "Unsupported movie size " + std::to_string(format.width) + "x"
                            + std::to_string(format.height), 0);
        return nullptr;
    }
    // FFmpeg's own chatter (the encoder's statistics) stays out of the terminal.
    static const bool quiet = [] {
        // The level is global to the process, so the static initialiser sets it once, on the first
        // create.
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
    std::unique_ptr<MovieWriter> writer(new MovieWriter(format, path));
    if (!writer->open(error))
        return nullptr;
    return writer;
}

bool MovieWriter::open(std::string *error)
{
    FFmpeg &ff = *m_ff;
    // The container is chosen by name, so the path's extension has no say in it.
    int rc = avformat_alloc_output_context2(&ff.format, nullptr, "mp4", m_path.c_str());
    if (rc < 0 || !ff.format) {
        setError(error, "Could not create the movie container", rc);
        return false;
    }
    // Asked for by name because the preset, tune and x264-params options below belong to this
    // encoder.
    const AVCodec *h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) {
        setError(error, "The H.264 encoder libx264 is not available", 0);
        return false;
    }
    ff.codec = avcodec_alloc_context3(h264);
    ff.stream = avformat_new_stream(ff.format, nullptr);
    ff.frame = av_frame_alloc();
    ff.packet = av_packet_alloc();
    if (!ff.codec || !ff.stream || !ff.frame || !ff.packet) {
        setError(error, "Out of memory for the movie encoder", AVERROR(ENOMEM));
        return false;
    }

    AVCodecContext *c = ff.codec;
    c->width = m_format.width;
    c->height = m_format.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = kTimeBase;
    c->framerate = AVRational{m_format.expectedFrameRate, 1};
    c->bit_rate = m_format.bitRate;
    c->gop_size = m_format.maxKeyFrameInterval;
    // Without B-frames packets leave the encoder in display order, so drainPackets can write each
    // one directly with no reordering.
    c->max_b_frames = 0;
    // Labels the video as limited-range BT.601, which is what swscale produces by default in
    // appendFrame; other labels would make players show shifted colours.
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
    c->thread_count = 0; // let x264 choose
    // MP4 keeps the H.264 parameter sets in the track header and not in the stream. The flag must
    // be set before the encoder is opened.
    if (ff.format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Real-time: a fast preset, and no look-ahead, so every frame leaves the encoder at once
    // and each fragment reaches the file as soon as it is complete.
    av_opt_set(c->priv_data, "preset", "superfast", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    // Only the interval is bounded; scene cuts may start a GOP earlier.
    av_opt_set(c->priv_data, "x264-params", "keyint-min=1", 0);

    rc = avcodec_open2(c, h264, nullptr);
    if (rc < 0) {
        setError(error, "Could not open the H.264 encoder", rc);
        return false;
    }
    // Copied after opening, because only then does the encoder's extradata hold those parameter
    // sets.
    rc = avcodec_parameters_from_context(ff.stream->codecpar, c);
    if (rc < 0) {
        setError(error, "Could not set up the movie's video track", rc);
        return false;
    }
    ff.stream->time_base = kTimeBase;
    ff.stream->avg_frame_rate = c->framerate;

    // av_frame_get_buffer sizes the planes from these three fields. The one picture is reused for
    // each appended frame.
    ff.frame->format = c->pix_fmt;
    ff.frame->width = c->width;
    ff.frame->height = c->height;
    rc = av_frame_get_buffer(ff.frame, 0);
    if (rc < 0) {
        setError(error, "Out of memory for the movie encoder", rc);
        return false;
    }

    // The file is opened after the encoder, so an encoder that cannot start does not create or
    // truncate a file.
    rc = avio_open(&ff.format->pb, m_path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        setError(error, "Could not create " + m_path, rc);
        return false;
    }
    AVDictionary *options = nullptr;
    // The index (without samples) comes first and every key frame starts a fragment; at a clean
    // finish a fragment index is appended so players can seek.
    av_dict_set(&options, "movflags", "empty_moov+frag_keyframe+default_base_moof", 0);
    // And a fragment at least every half second, so a kill loses at most that much.
    av_dict_set(&options, "frag_duration", "500000", 0);
    rc = avformat_write_header(ff.format, &options);
    // The muxer leaves options it did not use in the dictionary, so it is freed before the result
    // is tested.
    av_dict_free(&options);
    if (rc < 0) {
        setError(error, "Could not write the movie header", rc);
        return false;
    }
    avio_flush(ff.format->pb);
    return true;
}

bool MovieWriter::appendFrame(const VideoFrame &frame, MediaTime time, std::string *error)
{
    FFmpeg &ff = *m_ff;
    if (m_finished || m_broken) {
        setError(error, "The movie can take no more frames", 0);
        return false;
    }
    // Tested before the start time is taken, so a bad frame cannot become the movie's time zero.
    // It is refused without marking the writer broken, and the next frame may still be written.
    if (frame.width <= 0 || frame.height <= 0 || frame.bytesPerRow < frame.width * 4
        || frame.pixels.size() < size_t(frame.bytesPerRow) * size_t(frame.height)) {
        setError(error, "A frame without valid pixels was not recorded", 0);
        return false;
    }

    if (!m_haveStart) {
        m_start = time;
        m_haveStart = true;
    }
    const MediaTime since = subtract(time, m_start);
    // Converts the time since the first frame to 90000ths: 1001/30000 s becomes 3003. A difference
    // without a valid timescale counts as 0 and is moved up by the rule below.
    int64_t pts = since.timescale > 0 ? av_rescale(since.value, kTimeBase.den, since.timescale) : 0;
    // A camera clock that stands still or steps back must not break the movie's time line.
    if (pts <= m_lastPts)
        pts = m_lastPts + 1;

    // At equal sizes just the colour format changes, so the cheap point filter will do; other
    // sizes are scaled bicubically. The cached context is rebuilt only when a size or the filter
    // differs from the last call.
    const bool sameSize = frame.width == m_format.width && frame.height == m_format.height;
    ff.scaler = sws_getCachedContext(ff.scaler, frame.width, frame.height, AV_PIX_FMT_BGRA, m_format.width,
                                     m_format.height, AV_PIX_FMT_YUV420P, sameSize ? SWS_POINT : SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
    if (!ff.scaler) {
        setError(error, "Could not convert the frame for the movie", 0);
        return false;
    }
    // The encoder may still hold a reference to the previous picture; writing into a shared buffer
    // would change that picture, so a shared one is replaced first.
    int rc = av_frame_make_writable(ff.frame);
    if (rc < 0) {
        setError(error, "Out of memory for the movie encoder", rc);
        return false;
    }
    const uint8_t *src[1] = {frame.pixels.data()};
    const int srcStride[1] = {frame.bytesPerRow};
    sws_scale(ff.scaler, src, srcStride, 0, frame.height, ff.frame->data, ff.frame->linesize);
    ff.frame->pts = pts;

    rc = avcodec_send_frame(ff.codec, ff.frame);
    if (rc < 0) {
        setError(error, "The H.264 encoder refused a frame", rc);
        m_broken = true;
        return false;
    }
    // Advanced only once the encoder has accepted the picture, so a refused frame uses up no time
    // stamp and is not counted.
    m_lastPts = pts;
    ++m_framesAppended;
    if (!drainPackets(error)) {
        m_broken = true;
        return false;
    }
    return true;
}

bool MovieWriter::drainPackets(std::string *error)
{
    FFmpeg &ff = *m_ff;
    // 90000 / 30 gives 3000 ticks per frame; the max keeps a rate of 0 from dividing by zero.
    const int64_t nominalDuration = kTimeBase.den / std::max(1, m_format.expectedFrameRate);
    for (;;) {
        int rc = avcodec_receive_packet(ff.codec, ff.packet);
        // EAGAIN means the encoder wants another picture, the usual end after a frame; EOF means
        // it is fully drained, as in finish.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            setError(error, "The H.264 encoder failed", rc);
            return false;
        }
        if (ff.packet->duration <= 0)
            ff.packet->duration = nominalDuration;
        // avformat_write_header may have replaced the stream's time base, so the stamps are
        // converted and not assumed to match.
        av_packet_rescale_ts(ff.packet, ff.codec->time_base, ff.stream->time_base);
        ff.packet->stream_index = ff.stream->index;
        rc = av_write_frame(ff.format, ff.packet);
        // av_write_frame leaves the packet with the caller, so it is released before the result is
        // tested, on failure as well.
        av_packet_unref(ff.packet);
        if (rc < 0) {
            setError(error, "Could not write to the movie file", rc);
            return false;
        }
        // A fragment may have been closed by this packet: put it into the file now, not when
        // the buffer happens to fill.
        avio_flush(ff.format->pb);
        // avio_flush returns nothing; a failed write shows up only in this field.
        if (ff.format->pb->error < 0) {
            setError(error, "Could not write to the movie file", ff.format->pb->error);
            return false;
        }
    }
}

bool MovieWriter::finish(std::string *error)
{
    FFmpeg &ff = *m_ff;
    if (m_finished)
        return true;
    // Set before any step can fail, so a later call neither flushes the encoder nor writes the
    // trailer again.
    m_finished = true;
    // A null frame tells the encoder that no more pictures follow, so it gives out what it still
    // holds. EOF here means it was already flushed, which is accepted.
    int rc = avcodec_send_frame(ff.codec, nullptr);
    bool ok = rc >= 0 || rc == AVERROR_EOF;
    if (!ok)
        setError(error, "The H.264 encoder failed", rc);
    if (ok)
        ok = drainPackets(error);
    if (ok) {
        rc = av_write_trailer(ff.format);
        if (rc < 0) {
            setError(error, "Could not finish the movie file", rc);
            ok = false;
        }
    }
    // The file is closed even after an earlier failure, whose message is then kept. The write
    // error is read first because closing sets pb to null.
    if (ff.format->pb) {
        avio_flush(ff.format->pb);
        const int ioError = ff.format->pb->error;
        rc = avio_closep(&ff.format->pb);
        if (ok && (ioError < 0 || rc < 0)) {
            setError(error, "Could not finish the movie file", ioError < 0 ? ioError : rc);
            ok = false;
        }
    }
    return ok;
}

} // namespace lumavue
