/*
 * Turns the video formats and frames shown in a decoded streaming-interface tree back into plain
 * values that a test can compare with ==. One pass over the interface's direct children opens an
 * entry at each format node and adds each later frame node to the newest entry, so the result
 * depends on the order of the nodes. Numbers are parsed out of the displayed text, not taken from
 * descriptor bytes.
 */
#pragma once

// Collects the video-streaming formats and frames of a decoded tree, in descriptor order.

#include "usbprobe/OutlineViewNode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumavue::test {

struct ListedFrame {
    unsigned width = 0;
    unsigned height = 0;
    uint32_t defaultInterval = 0;
    std::vector<uint32_t> intervals;
    bool operator==(const ListedFrame &) const = default;
};

struct ListedFormat {
    std::string kind; // "Uncompressed", "MJPEG", "Frame-Based"
    std::vector<ListedFrame> frames;
};

// "0x280 (640)" -> 640
inline unsigned decimalInParentheses(const std::string &text)
{
    // Text without a parenthesis gives 0, but an opening one with no number behind it makes
    // std::stoul throw.
    const size_t open = text.find('(');
    return open == std::string::npos ? 0 : unsigned(std::stoul(text.substr(open + 1)));
}

// "0x51615 (  33.333 ms)" -> 333333
inline uint32_t leadingHex(const std::string &text)
{
    // Parsing stops at the space before the parenthesis; text that does not start with a hex
    // number throws.
    return uint32_t(std::stoul(text, nullptr, 16));
}

inline std::vector<ListedFormat> listFormats(const OutlineViewNode &streamingInterface)
{
    std::vector<ListedFormat> formats;
    for (const auto &node : streamingInterface.children()) {
        const std::string &name = node->name();
        if (name.rfind("VDC (Streaming) ", 0) != 0 || name.find("Still Image") != std::string::npos)
            continue;
        // The prefix matched above is 16 characters long, so this takes the word behind it, such
        // as "MJPEG".
        const std::string kind = name.substr(16, name.find(' ', 16) - 16);
        if (name.find("Format Descriptor") != std::string::npos && kind != "Color") {
            formats.push_back({kind, {}});
        } else if (name.find("Frame Descriptor") != std::string::npos && !formats.empty()) {
            // Fields the node lacks keep their zero defaults.
            ListedFrame frame;
            for (const auto &field : node->children()) {
                if (field->name() == "wWidth:")
                    frame.width = decimalInParentheses(field->value());
                else if (field->name() == "wHeight:")
                    frame.height = decimalInParentheses(field->value());
                else if (field->name().rfind("dwDefaultFrameInterval", 0) == 0)
                    frame.defaultInterval = leadingHex(field->value());
                else if (field->name() == "Discrete Frame Intervals supported")
                    for (const auto &interval : field->children())
                        frame.intervals.push_back(leadingHex(interval->value()));
            }
            formats.back().frames.push_back(frame);
        }
    }
    return formats;
}

} // namespace lumavue::test
