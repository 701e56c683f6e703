/*
 * Runs ffprobe through the shell, collects its key=value lines in a map and copies the values into
 * a MovieProbe. A run that fails or finds no video leaves readable false instead of raising an
 * error, so callers check haveFfprobe first and readable before they trust the numbers.
 */
#pragma once

// Reads a movie file back with ffprobe, the way a user's player would see it.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace lumavue::testing {

struct MovieProbe {
    bool readable = false; // ffprobe found a decodable video stream
    std::string codec;
    int width = 0;
    int height = 0;
    int frames = 0;        // decoded frames
    double duration = 0.0; // seconds
    double bitRate = 0.0;  // bits per second over the whole file
};

inline bool haveFfprobe()
{
    return std::system("ffprobe -version >/dev/null 2>&1") == 0;
}

inline MovieProbe probeMovie(const std::string &path)
{
    MovieProbe probe;
    // Counting frames makes ffprobe decode the whole stream, so the count reflects what really
    // plays and not what the container claims.
    const std::string command = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                "stream=codec_name,width,height,nb_read_frames:format=duration,size "
                                "-of default=noprint_wrappers=1 '" + path + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return probe;
    std::map<std::string, std::string> values;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        const auto eq = text.find('=');
        if (eq == std::string::npos)
            continue;
        std::string value = text.substr(eq + 1);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
            value.pop_back();
        values[text.substr(0, eq)] = value;
    }
    pclose(pipe);
    // A missing key or a text such as "N/A" gives 0.
    auto number = [&](const char *key) { return values.count(key) ? std::atof(values[key].c_str()) : 0.0; };
    probe.codec = values["codec_name"];
    probe.width = int(number("width"));
    probe.height = int(number("height"));
    probe.frames = int(number("nb_read_frames"));
    probe.duration = number("duration");
    const double size = number("size");
    // The size covers the container too: 1,000,000 bytes over 4 s give 2,000,000 bits per second.
    // An unknown duration gives 0 rather than a division by zero.
    probe.bitRate = probe.duration > 0 ? size * 8.0 / probe.duration : 0.0;
    probe.readable = !probe.codec.empty() && probe.frames > 0;
    return probe;
}

} // namespace lumavue::testing
