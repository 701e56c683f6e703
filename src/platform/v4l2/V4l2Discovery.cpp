/*
 * Finds the V4L2 nodes that can stream video and describes each camera once. scanV4l2Nodes
 * collects the names from sysfs, opens and queries each node in number order, and asks
 * findUsbDevice for the USB identity behind it. That identity becomes the unique ID, by which
 * further nodes of the same camera are dropped. A node that fails to open or answer is logged and
 * skipped, so one bad device does not hide the others.
 */
#include "platform/v4l2/V4l2Discovery.h"

#include "core/FourCC.h"
#include "core/Log.h"
#include "core/UsbIdentity.h"
#include "platform/v4l2/V4l2Formats.h"
#include "platform/v4l2/V4l2Io.h"
#include "platform/sysfs/SysfsFile.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace lumavue {

namespace {

// Attributes are read with the same bounded, regular-file-only reader as the USB bus, so a
// saved or hostile tree cannot hang discovery on a pipe or feed it an endless file.
std::optional<std::string> readAttribute(const fs::path &path) { return readSysfsAttribute(path); }

// Accepts the text only if all of it is a number no greater than `max`; a trailing newline is
// enough to refuse it. errno is cleared first because strtoul sets it on overflow but never resets
// it.
std::optional<unsigned long> parseNumber(const std::optional<std::string> &text, int base, unsigned long max)
{
    if (!text || text->empty())
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text->c_str(), &end, base);
    if (errno != 0 || *end != '\0' || value > max)
        return std::nullopt;
    return value;
}

// Compares whole path components, so /sys2 is not inside /sys. Both paths must be canonical, as
// links and ".." are not resolved here. The root counts as inside itself.
bool isInside(const fs::path &path, const fs::path &root)
{
    auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

// Stops at the first zero byte or at the end of the array, so a name that fills the field needs no
// terminator.
std::string fixedString(const uint8_t *bytes, size_t size)
{
    return std::string(reinterpret_cast<const char *>(bytes), strnlen(reinterpret_cast<const char *>(bytes), size));
}

// "video12" gives 12; "video" alone or "video1a" gives nothing. The upper limit keeps the result
// within int.
std::optional<int> videoNodeNumber(const std::string &name)
{
    if (name.rfind("video", 0) != 0 || name.size() == 5)
        return std::nullopt;
    const auto n = parseNumber(name.substr(5), 10, 1u << 20);
    if (!n)
        return std::nullopt;
    return int(*n);
}

} // namespace

std::optional<UsbDeviceInfo> findUsbDevice(const std::string &sysRoot, const std::string &videoNodeName)
{
    std::error_code ec;
    // Resolved so that isInside compares like with like when sysRoot itself is reached through a
    // link.
    const fs::path root = fs::canonical(sysRoot, ec);
    if (ec)
        return std::nullopt;
    const fs::path nodeDir = root / "class" / "video4linux" / videoNodeName;
    // The "device" link leads to the node's parent device. Without it, the climb starts from the
    // node's own directory.
    fs::path dir = fs::canonical(nodeDir / "device", ec);
    if (ec) {
        dir = fs::canonical(nodeDir, ec);
        if (ec)
            return std::nullopt;
    }

    // Climbs towards the root until a directory has idVendor. For a USB camera the start is
    // usually the interface, such as 1-2:1.0, and the device 1-2 is its parent.
    while (isInside(dir, root) && dir != root) {
        if (fs::exists(dir / "idVendor", ec)) {
            const auto vendor = parseNumber(readAttribute(dir / "idVendor"), 16, 0xFFFF);
            const auto product = parseNumber(readAttribute(dir / "idProduct"), 16, 0xFFFF);
            const auto bus = parseNumber(readAttribute(dir / "busnum"), 10, 255);
            const auto devpath = readAttribute(dir / "devpath");
            if (!vendor || !product || !bus || !devpath || (*devpath != "0" && !isValidPortPath(*devpath))) {
                qCWarning(lcCapture, "USB device %s of %s lacks a readable idVendor, idProduct, busnum or devpath; "
                                     "listed without USB identity",
                          dir.c_str(), videoNodeName.c_str());
                // Gives up here instead of climbing on, since the next idVendor would belong to
                // the hub above and the camera would take its identity.
                return std::nullopt;
            }
            UsbDeviceInfo info;
            info.sysfsPath = dir.string();
            info.vendorID = uint16_t(*vendor);
            info.productID = uint16_t(*product);
            info.busNumber = int(*bus);
            info.portPath = *devpath;
            info.product = readAttribute(dir / "product").value_or("");
            return info;
        }
        dir = dir.parent_path();
    }
    return std::nullopt;
}

std::vector<V4l2Node> scanV4l2Nodes(V4l2Io &io, const std::string &sysRoot, const std::string &devRoot)
{
    std::vector<std::pair<int, std::string>> names;
    std::error_code ec;
    // A missing directory sets `ec` and yields an empty list, not an exception.
    for (fs::directory_iterator it(fs::path(sysRoot) / "class" / "video4linux", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (const auto number = videoNodeNumber(name))
            names.emplace_back(*number, name);
    }
    // Directory order is arbitrary. Sorting by number puts video2 before video10 and decides which
    // node of a camera is kept below.
    std::sort(names.begin(), names.end());

    std::vector<V4l2Node> nodes;
    std::set<std::string> seenIDs;
    for (const auto &[number, name] : names) {
        const std::string devicePath = (fs::path(devRoot) / name).string();
        const int fd = io.open(devicePath, O_RDWR | O_NONBLOCK);
        if (fd < 0) {
            qCWarning(lcCapture, "Could not open %s: %s", devicePath.c_str(), std::strerror(-fd));
            continue;
        }
        v4l2_capability cap{};
        const int r = io.ioctl(fd, VIDIOC_QUERYCAP, &cap);
        if (r < 0) {
            qCWarning(lcCapture, "VIDIOC_QUERYCAP failed on %s: %s", devicePath.c_str(), std::strerror(-r));
            io.close(fd);
            continue;
        }
        // `capabilities` covers the whole physical device, `device_caps` this node alone. Without
        // the distinction, a camera's metadata node would pass as a capture node.
        const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
            io.close(fd);
            continue; // metadata, output or read()-only nodes
        }

        V4l2Node node;
        node.devicePath = devicePath;
        node.number = number;
        CaptureDeviceDescription &d = node.description;
        d.hasVideo = true;
        d.localizedName = fixedString(cap.card, sizeof cap.card);
        if (const auto usb = findUsbDevice(sysRoot, name)) {
            d.uniqueID = usbDeviceKey(usb->busNumber, usb->portPath, usb->vendorID, usb->productID);
            d.modelID = captureModelText(usb->vendorID, usb->productID);
            d.transportType = kTransportTypeUSB;
            if (d.localizedName.empty())
                d.localizedName = usb->product;
        } else {
            d.uniqueID = devicePath; // no hardware identity off USB; the node path is stable enough
        }
        // The last resort for a name: the sysfs attribute, then the node name, so the description
        // is not left without one.
        if (d.localizedName.empty())
            d.localizedName = readAttribute(fs::path(sysRoot) / "class" / "video4linux" / name / "name").value_or(name);
        d.formats = enumerateFormats(io, fd);
        io.close(fd);

        // The lowest-numbered capture node of a camera wins, because the nodes are visited in
        // ascending order.
        if (!seenIDs.insert(d.uniqueID).second) {
            qCDebug(lcCapture, "%s is a further capture node of %s; not listed", devicePath.c_str(), d.uniqueID.c_str());
            continue;
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

} // namespace lumavue
