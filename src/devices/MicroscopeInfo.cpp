/*
 * Keeps the catalogue of attached microscopes. Listed devices are filtered by transport type,
 * video stream and a table of vendor and product numbers, which are read out of the model text.
 * Each accepted device gets a reduced, sorted list of resolutions and a default chosen from its
 * middle. The connect and disconnect handlers scan afresh and compare by unique ID, so entries
 * that remain keep their object and its state, whereas initializeMicroscopes replaces them all.
 */
#include "devices/MicroscopeInfo.h"

#include "core/FourCC.h"
#include "core/Log.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace lumavue {

const std::vector<AcceptedMicroscope> &acceptedMicroscopes()
{
    // Both ends of a product range are inclusive, so a single device has the same number twice.
    // The last column is what acceptedStrange returns for a match.
    static const std::vector<AcceptedMicroscope> table = {
        {1507, 61738, 61738, 0}, // 0x05E3:0xF12A
        {1507, 61739, 61739, 0}, // 0x05E3:0xF12B
        {4644, 10789, 10789, 0}, // 0x1224:0x2A25
        {6975, 8194, 8194, 0},   // 0x1B3F:0x2002
        {3034, 11009, 11009, 0}, // 0x0BDA:0x2B01
        {4644, 10277, 10277, 0}, // 0x1224:0x2825
        {7119, 2825, 2825, 0},   // 0x1BCF:0x0B09
        {1374, 41312, 41371, 1}, // 0x055E:0xA160..0xA19B, the ranged family
    };
    return table;
}

std::optional<int32_t> acceptedStrange(int32_t vendorID, int32_t productID)
{
    for (const AcceptedMicroscope &a : acceptedMicroscopes()) {
        if (a.vendorID == vendorID && productID >= a.firstProductID && productID <= a.lastProductID)
            return a.strange;
    }
    return std::nullopt;
}

namespace {

// Decimal number as a C library's atoi reads it: leading white space and a sign accepted,
// reading stops at the first non-digit, no digits give 0; clamped instead of overflowing.
int32_t readDecimal(const char *s)
{
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    long long value = 0;
    while (*s >= '0' && *s <= '9') {
        value = value * 10 + (*s++ - '0');
        // Held at one above INT32_MAX so that -2147483648 can still be reached after negation.
        // Further digits start again from this value, so long long cannot overflow.
        if (value > INT32_MAX)
            value = INT32_MAX + 1LL;
    }
    if (negative)
        value = -value;
    return int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

} // namespace

std::optional<std::pair<int32_t, int32_t>> parseModelID(const std::string &modelText)
{
    // Leaves room for 99 characters and the terminating null; a longer text is rejected, not cut.
    char buffer[100];
    if (modelText.size() > sizeof buffer - 1)
        return std::nullopt;
    // A null inside the text would make the C string functions below stop early, so it is rejected
    // along with non-ASCII bytes.
    for (char c : modelText) {
        if (static_cast<unsigned char>(c) > 127 || c == '\0')
            return std::nullopt;
    }
    std::memcpy(buffer, modelText.data(), modelText.size());
    buffer[modelText.size()] = '\0';

    static const char kPrefix[] = "UVC Camera VendorID_";
    if (std::strncmp(buffer, kPrefix, sizeof kPrefix - 1) != 0)
        return std::nullopt;
    // The first space after "UVC Camera " ends the vendor part.
    char *space = std::strchr(buffer + 11, ' ');
    if (!space)
        return std::nullopt;
    *space = '\0';
    static const char kProduct[] = "ProductID_";
    if (std::strncmp(space + 1, kProduct, sizeof kProduct - 1) != 0)
        return std::nullopt;
    // sizeof counts the terminating null, hence the - 1. In "UVC Camera VendorID_1507
    // ProductID_61738" the vendor digits start at index 20 and the product digits at index 35.
    // Missing digits give 0 rather than a null result.
    const int32_t vendor = readDecimal(buffer + sizeof kPrefix - 1);
    const int32_t product = readDecimal(space + 1 + sizeof kProduct - 1);
    return std::make_pair(vendor, product);
}

void buildResolutionList(const std::vector<DeviceFormat> &formats, std::vector<ResolutionPtr> &list)
{
    list.clear();
    for (const DeviceFormat &f : formats) {
        if (f.width < 640 || f.height < 480)
            continue;
        // The frame interval plays no part, so formats that differ in rate alone become one entry.
        const bool known = std::any_of(list.begin(), list.end(), [&](const ResolutionPtr &r) {
            return r->type == f.pixelFormat && r->width == f.width && r->height == f.height;
        });
        if (known)
            continue;
        auto r = std::make_shared<Resolution>();
        r->type = f.pixelFormat;
        r->width = f.width;
        r->height = f.height;
        list.push_back(std::move(r));
    }

    // Groups by pixel format, then sorts by area, so the list is still ascending once a single
    // format is left. Sizes of equal area keep the device's order. The product is taken in 64 bits
    // so that large sizes cannot overflow.
    std::stable_sort(list.begin(), list.end(), [](const ResolutionPtr &a, const ResolutionPtr &b) {
        if (a->type != b->type)
            return a->type < b->type;
        return int64_t(a->width) * a->height < int64_t(b->width) * b->height;
    });

    bool severalFormats = false;
    for (const ResolutionPtr &r : list)
        severalFormats = severalFormats || r->type != list.front()->type;
    if (severalFormats) {
        auto has = [&](uint32_t type) {
            return std::any_of(list.begin(), list.end(), [&](const ResolutionPtr &r) { return r->type == type; });
        };
        // MJPEG is preferred, then NV12, then YUYV. This choice is made when formats differ; a
        // list with one format is kept whatever that format is.
        const uint32_t typeToUse =
            has(kPixelFormatMJPEG) ? kPixelFormatMJPEG : (has(kPixelFormatNV12) ? kPixelFormatNV12 : kPixelFormatYUYV);
        // The bytes are printed lowest first, so 'dmb1' appears in the log as "1bmd".
        qCInfo(lcDevices, "typeToUse: %c%c%c%c", char(typeToUse & 0xFF), char((typeToUse >> 8) & 0xFF),
               char((typeToUse >> 16) & 0xFF), char((typeToUse >> 24) & 0xFF));
        // Runs from the back so that an erase does not shift entries still to be visited.
        for (size_t i = list.size(); i-- > 0;) {
            if (list[i]->type != typeToUse)
                list.erase(list.begin() + std::ptrdiff_t(i));
        }
    }

    // Smaller sizes were filtered out and the largest area is last, so 640 x 480 at the end means
    // it is the only entry.
    if (!list.empty() && list.back()->width == 640 && list.back()->height == 480) {
        qCInfo(lcDevices, "interpolateDeviceResolutions.....");
        const uint32_t type = list.back()->type;
        for (auto [w, h] : {std::pair{1280, 960}, std::pair{1920, 1080}}) {
            auto r = std::make_shared<Resolution>();
            r->type = type;
            r->width = w;
            r->height = h;
            // Marks a size the device does not offer itself; the pixel format is that of the real
            // entry.
            r->interpolated = 1;
            list.push_back(std::move(r));
        }
    }
}

ResolutionPtr middleResolution(const std::vector<ResolutionPtr> &list)
{
    if (list.empty())
        return nullptr;
    // Rounds down to the lower middle: three entries give index 1, and so do four. A lone 640 x
    // 480 with its two added sizes therefore defaults to 1280 x 960.
    return list[(list.size() - 1) / 2];
}

MicroscopeCatalogue::MicroscopeCatalogue(CaptureDeviceProvider &provider)
    : m_provider(provider)
{
}

void MicroscopeCatalogue::initializeMicroscopes()
{
    m_microscopes.clear();
    scanMicroscopes(m_microscopes);
}

void MicroscopeCatalogue::scanMicroscopes(std::vector<MicroscopePtr> &list)
{
    // Appends without clearing, so the caller must pass an empty list to get just the current
    // devices.
    for (const CaptureDeviceDescription &device : m_provider.devices()) {
        if (device.transportType != kTransportTypeUSB || !device.hasVideo)
            continue;
        const auto ids = parseModelID(device.modelID);
        if (!ids)
            continue;
        const auto strange = acceptedStrange(ids->first, ids->second);
        if (!strange)
            continue;
        auto m = std::make_shared<MicroscopeInfo>();
        m->uniqueID = device.uniqueID;
        m->name = device.localizedName;
        m->vid = ids->first;
        m->pid = ids->second;
        m->strange = *strange;
        buildResolutionList(device.formats, m->resolutions);
        m->defResolution = middleResolution(m->resolutions);
        list.push_back(std::move(m));
    }
}

MicroscopePtr MicroscopeCatalogue::onMicroscopeConnected()
{
    std::vector<MicroscopePtr> fresh;
    scanMicroscopes(fresh);
    MicroscopePtr added;
    for (MicroscopePtr &m : fresh) {
        // Compares with the growing catalogue, so an ID listed twice in one scan is added once. If
        // several devices are new, all are added and the last is returned.
        const bool known = std::any_of(m_microscopes.begin(), m_microscopes.end(),
                                       [&](const MicroscopePtr &c) { return c->uniqueID == m->uniqueID; });
        if (!known) {
            m_microscopes.push_back(m);
            added = m;
        }
    }
    return added;
}

MicroscopePtr MicroscopeCatalogue::onMicroscopeDisconnected()
{
    std::vector<MicroscopePtr> fresh;
    scanMicroscopes(fresh);
    MicroscopePtr removed;
    // Runs from the back so that erasing is index-safe; if several devices are gone, all are
    // removed and the one earliest in the catalogue is returned. m_current is not touched, so a
    // removed current microscope stays alive until setCurrentMicroscope replaces it.
    for (size_t i = m_microscopes.size(); i-- > 0;) {
        const bool present = std::any_of(fresh.begin(), fresh.end(), [&](const MicroscopePtr &f) {
            return f->uniqueID == m_microscopes[i]->uniqueID;
        });
        if (!present) {
            removed = m_microscopes[i];
            m_microscopes.erase(m_microscopes.begin() + std::ptrdiff_t(i));
        }
    }
    return removed;
}

} // namespace lumavue
