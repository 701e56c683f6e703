/*
 * Parses lsusb text into blocks of named fields, collects the matching nodes from the probe's
 * tree, and compares the two lists pair by pair in Google Test expectations. Pairing is by
 * position alone, so both sides must list their descriptors in the same order. Within a pair, the
 * probe's fields are flattened into a map, the lsusb name is translated into the probe's labels,
 * and both texts are reduced to numbers, so differences in notation do not matter. The number of
 * compared fields is returned, which lets a caller notice that nothing was compared.
 */
#pragma once

// Compares the probe's audio and HID nodes with what `lsusb -v` printed for the same bytes (the
// shared fixtures' oracle output): the blocks in order, each field by its number.

#include "../../usbprobe/ProbeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace lumavue::test {

// A vector of pairs keeps the printed order and any repeated names, which a map would lose.
struct OracleBlock {
    std::string heading; // "AudioControl Interface Descriptor", "HID Device Descriptor", ...
    std::vector<std::pair<std::string, std::string>> fields;
};

// The audio and HID blocks of an lsusb -v text, in order.
inline std::vector<OracleBlock> lsusbClassBlocks(const std::string &text)
{
    // A line has to equal one of these in full once its indentation is removed; the colon is cut
    // off when the block is stored.
    static const char *const headings[] = {"AudioControl Interface Descriptor:", "AudioStreaming Interface Descriptor:",
                                           "AudioStreaming Endpoint Descriptor:", "HID Device Descriptor:"};
    std::vector<OracleBlock> blocks;
    std::istringstream in(text);
    std::string line;
    size_t blockIndent = 0;
    bool inBlock = false;
    while (std::getline(in, line)) {
        const size_t indent = line.find_first_not_of(' ');
        // Blank lines are skipped before the indentation test, so they do not end a block.
        if (indent == std::string::npos)
            continue;
        const std::string content = line.substr(indent);
        bool heading = false;
        for (const char *h : headings) {
            if (content == h) {
                blocks.push_back({content.substr(0, content.size() - 1), {}});
                blockIndent = indent;
                inBlock = heading = true;
            }
        }
        // The flag carries the match out of the inner loop, where continue would only move on to
        // the next heading.
        if (heading)
            continue;
        // Indentation alone marks the end of a block: after a heading at column 6, the first line
        // at column 6 or less belongs to something else.
        if (inBlock && indent <= blockIndent) {
            inBlock = false;
            continue;
        }
        if (!inBlock)
            continue;
        // "name   value ..." ; lines without a value (bit names) belong to the field before.
        static const std::regex field(R"(^([A-Za-z]\w*(?:\[\s*\d+\]|\(\s*\d+\))?)\s+(\S.*)$)");
        // A line such as "tSamFreq[ 0]   48000" splits into the name "tSamFreq[ 0]", index
        // included, and the value "48000".
        std::smatch m;
        if (std::regex_match(content, m, field))
            blocks.back().fields.emplace_back(m[1], m[2]);
    }
    return blocks;
}

// The number a field's text starts with: "0x0201 Microphone" 0x201, "1.00" (BCD) 0x100, "48000".
inline std::optional<unsigned long> leadingNumber(std::string text)
{
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos)
        return std::nullopt;
    // Keeps the first word only. Without a following space find gives npos, and substr then runs
    // to the end of the text.
    text = text.substr(start, text.find(' ', start) - start);
    if (text.find('.') != std::string::npos) {
        // Dropping the point and reading the digits as hex undoes the BCD notation: "1.00" becomes
        // "100", which is 0x100 and equals a probe value of "0x0100".
        text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
        return std::strtoul(text.c_str(), nullptr, 16);
    }
    char *end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    // No digit was consumed, so the text is a word and not a number; returning 0 here would look
    // like a real value.
    if (end == text.c_str())
        return std::nullopt;
    return value;
}

// The probe's audio nodes and HID descriptors below `node`, depth first.
inline void probeClassNodes(const OutlineViewNode *node, std::vector<const OutlineViewNode *> &found)
{
    // A matching node is not searched further, so audio nodes nested inside it cannot add entries
    // and shift the pairing. The collected pointers do not own the nodes, so the tree must outlive
    // them.
    for (const auto &c : node->children()) {
        const std::string &name = c->name();
        if (name.rfind("Audio ", 0) == 0 || name == "Class-Specific AS Audio EndPoint" || name == "HID Descriptor")
            found.push_back(c.get());
        else
            probeClassNodes(c.get(), found);
    }
}

// Every value below `node` by field name, in order (the streaming nodes keep theirs a level down).
inline void probeFields(const OutlineViewNode *node, std::map<std::string, std::vector<std::string>> &fields)
{
    for (const auto &c : node->children()) {
        if (!c->name().empty())
            fields[c->name()].push_back(c->value());
        // These two are recorded themselves, but their children are left out so that they do not
        // mix with the block's own fields. Nodes without a name are the reverse: not recorded, yet
        // searched.
        if (c->name() != "Length (and contents):" && c->name() != "Channel Configuration:")
            probeFields(c.get(), fields);
    }
}

// The probe's field for an lsusb field of a block: name and index among same-named fields.
inline std::vector<std::pair<std::string, size_t>> probeNamesFor(const std::string &lsusb)
{
    static const std::regex indexed(R"(^(\w+)[\[(]\s*(\d+)[\])]$)");
    std::smatch m;
    if (std::regex_match(lsusb, m, indexed)) {
        // The index is used in one of two ways. "tSamFreq[ 2]" means the third "Sample Frequency:"
        // entry, while "bmaControls( 1)" puts the number in the label, "Channel 1:", and takes its
        // first entry.
        const size_t i = std::stoul(m[2]);
        const std::string base = m[1];
        if (base == "tSamFreq")
            return {{"Sample Frequency:", i}};
        if (base == "baInterfaceNr")
            return {{"Audio Interface Number:", i}};
        if (base == "bmaControls")
            return {{i == 0 ? std::string("Master Channel:") : "Channel " + std::to_string(i) + ":", 0}};
        if (base == "baSourceID")
            return {{"Source ID Pin[" + std::to_string(i) + "]:", 0}, {"SourceID(" + std::to_string(i) + "):", 0}};
        return {};
    }
    // Several labels for one name are alternatives for different descriptor kinds; the caller
    // takes the first one present in the node.
    static const std::map<std::string, std::vector<std::string>> names = {
        {"bcdADC", {"Descriptor Version Number:"}},
        {"bcdHID", {"Descriptor Version Number:"}},
        {"bCountryCode", {"Country Code:"}},
        {"bNumDescriptors", {"Descriptor Count:"}},
        {"wDescriptorLength", {"Length (and contents):", "Length (interface does not currently exist):"}},
        {"wTotalLength", {"Class Specific Size:"}},
        {"bInCollection", {"Number of Audio Interfaces:"}},
        {"bTerminalID", {"Terminal ID:"}},
        {"wTerminalType", {"Input Terminal Type:", "Output Terminal Type:"}},
        {"bAssocTerminal", {"OutTerminal ID:", "Input Terminal ID:"}},
        {"bNrChannels", {"Number of Channels:", "Number Of Channels:"}},
        {"wChannelConfig", {"Channel Configuration:"}},
        {"bSourceID", {"Source ID:"}},
        {"bUnitID", {"Unit ID:"}},
        {"bControlSize", {"Control Size:"}},
        {"bNrInPins", {"Number of pins:", "Number of Input Pins:"}},
        {"bTerminalLink", {"Endpoint Terminal ID:"}},
        {"bDelay", {"Delay:"}},
        {"wFormatTag", {"Format Tag:"}},
        {"bFormatType", {"Format Type:"}},
        {"bSubframeSize", {"Sub Frame Size:"}},
        {"bBitResolution", {"Bit Resolution:"}},
        {"bSamFreqType", {"Sample Frequency Type:"}},
        {"bmAttributes", {"Attributes:"}},
        {"bLockDelayUnits", {"bLockDelayUnits:"}},
        {"wLockDelay", {"wLockDelay:"}},
    };
    // Stays empty for an unknown name, which the caller reports as a failure rather than skipping
    // the field.
    std::vector<std::pair<std::string, size_t>> out;
    if (auto it = names.find(lsusb); it != names.end())
        for (const std::string &n : it->second)
            out.emplace_back(n, 0);
    return out;
}

// Checks the probe's audio and HID nodes below `config` against the lsusb text; returns how
// many fields agreed.
inline int expectClassDescriptorsMatchLsusb(const OutlineViewNode *config, const std::string &lsusbText)
{
    const std::vector<OracleBlock> blocks = lsusbClassBlocks(lsusbText);
    std::vector<const OutlineViewNode *> nodes;
    if (config)
        probeClassNodes(config, nodes);
    // Does not stop on a mismatch: the loop below still compares as many pairs as both lists have.
    // A null config counts as a tree without nodes.
    EXPECT_EQ(nodes.size(), blocks.size());
    int compared = 0;
    for (size_t b = 0; b < std::min(nodes.size(), blocks.size()); ++b) {
        SCOPED_TRACE(blocks[b].heading + " #" + std::to_string(b) + " / " + nodes[b]->name());
        std::map<std::string, std::vector<std::string>> fields;
        probeFields(nodes[b], fields);
        for (const auto &[name, value] : blocks[b].fields) {
            // probeNamesFor has no labels for these names, so without the skip each would fail as
            // unmatched.
            if (name == "bLength" || name == "bDescriptorType" || name == "bDescriptorSubtype" || name == "iTerminal"
                || name == "iChannelNames" || name == "iFeature" || name == "iSelector")
                continue;
            const auto expected = leadingNumber(value);
            // Also drops descriptive lines that happen to look like fields: "Mute Control" parses
            // as the name "Mute" with the value "Control", which has no number.
            if (!expected)
                continue;
            bool matched = false;
            for (const auto &[probeName, index] : probeNamesFor(name)) {
                auto it = fields.find(probeName);
                // A label that is absent or has too few entries is no failure yet, as a later
                // alternative may still fit.
                if (it == fields.end() || index >= it->second.size())
                    continue;
                matched = true;
                EXPECT_EQ(leadingNumber(it->second[index]), expected) << name << " = " << value << " vs " << probeName
                                                                     << " = " << it->second[index];
                ++compared;
                break;
            }
            EXPECT_TRUE(matched) << "no probe field for " << name << " = " << value;
        }
    }
    return compared;
}

// A file that cannot be opened gives an empty string, which then parses to no blocks at all.
inline std::string readTextFile(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace lumavue::test
