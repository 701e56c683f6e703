/*
 * Presents USB devices to the probe from what the kernel publishes in sysfs, and asks the hardware
 * only when that is not enough. LinuxUsbBus::devices() lists the device directories in port order
 * and makes a LinuxUsbDevice for each. A device reads attributes afresh on each call but loads its
 * descriptors once, on first need, and hands out views into them. deviceRequest() tries the cache,
 * then the HID driver's copy, then a live transfer, and at last the cached strings. The live
 * handle is also opened on first need.
 */
#include "platform/usb/LinuxUsbBus.h"

#include "core/Log.h"
#include "core/UsbIdentity.h"
#include "platform/settings/QSettingsStore.h"
#include "platform/sysfs/SysfsFile.h"
#include "usbprobe/ProbeText.h"
#include "usbprobe/UsbRequests.h"


#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace lumavue {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readText(const fs::path &path)
{
    return readSysfsAttribute(path);
}

// UTF-8 to UTF-16LE code units, replacing anything malformed with U+FFFD.
std::vector<uint16_t> utf16FromUtf8(const std::string &text)
{
    // QString holds UTF-16 already, so its units are copied as they are; a character beyond U+FFFF
    // takes two of them.
    const QString qtext = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return std::vector<uint16_t>(qtext.utf16(), qtext.utf16() + qtext.size());
}

// Orders by bus, then by port numbers tier by tier. Comparing numbers puts "1-2" before "1-10",
// which text order would not, and a hub before the devices below it, because a shorter path sorts
// first.
struct PortPathKey {
    int bus = 0;
    std::vector<int> ports;
    bool operator<(const PortPathKey &o) const { return std::tie(bus, ports) < std::tie(o.bus, o.ports); }
};

// "usb1" gives bus 1 with no ports, so a root hub leads its bus; "1-2.4" gives bus 1 and ports 2,
// 4. devices() calls this only for names that locationIDFromSysfsName accepted.
PortPathKey sortKey(const std::string &name)
{
    PortPathKey key;
    if (name.rfind("usb", 0) == 0) {
        key.bus = std::atoi(name.c_str() + 3);
        return key;
    }
    const size_t dash = name.find('-');
    key.bus = std::atoi(name.substr(0, dash).c_str());
    std::stringstream ports(name.substr(dash + 1));
    std::string port;
    while (std::getline(ports, port, '.'))
        key.ports.push_back(std::atoi(port.c_str()));
    return key;
}

} // namespace

// The transport is borrowed, not owned: it has to outlive the device. It may be null, in which
// case live requests answer Unsupported.
LinuxUsbDevice::LinuxUsbDevice(fs::path directory, UsbLiveTransport *transport, bool powerControl)
    : m_directory(std::move(directory)), m_transport(transport), m_powerControl(powerControl)
{
}

LinuxUsbDevice::~LinuxUsbDevice() = default;

std::optional<std::string> LinuxUsbDevice::attribute(const char *name) const
{
    return readText(m_directory / name);
}

// Reads decimal digits and ignores what follows them, so it does not suit attributes in
// hexadecimal: "046d" would give 46. Text without leading digits gives null, not 0.
std::optional<long> LinuxUsbDevice::numberAttribute(const char *name) const
{
    const auto text = attribute(name);
    if (!text || text->empty())
        return std::nullopt;
    char *end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 10);
    if (end == text->c_str())
        return std::nullopt;
    return value;
}

std::string LinuxUsbDevice::registryName() const
{
    if (auto product = attribute("product"); product && !product->empty())
        return *product;
    return m_directory.filename().string();
}

// Derived from the directory name alone, so it needs no file access; a name that does not describe
// a port path gives BadArgument.
UsbStatus LinuxUsbDevice::getLocationID(uint32_t &locationID)
{
    const auto id = locationIDFromSysfsName(m_directory.filename().string());
    if (!id)
        return usbstatus::BadArgument;
    locationID = *id;
    return usbstatus::Success;
}

UsbStatus LinuxUsbDevice::getDeviceSpeed(uint8_t &speed)
{
    // The kernel gives the signalling rate in Mbit/s: 1.5, 12, 480, 5000, 10000, 20000.
    const auto text = attribute("speed");
    if (!text || text->empty())
        return usbstatus::NotReady;
    const double mbps = std::atof(text->c_str());
    if (mbps <= 0)
        return usbstatus::NotReady;
    // Each bound is the next class's rate: 1.5 gives Low, 12 Full, 480 High, and 5000 or more
    // Super, so 10000 and 20000 are not told apart from 5000.
    speed = mbps < 12 ? usbspeed::Low : mbps < 480 ? usbspeed::Full : mbps < 5000 ? usbspeed::High : usbspeed::Super;
    return usbstatus::Success;
}

UsbStatus LinuxUsbDevice::getDeviceAddress(uint16_t &address)
{
    const auto value = numberAttribute("devnum");
    // Checked before narrowing, because a value above 0xFFFF would wrap into a different,
    // plausible address.
    if (!value || *value < 0 || *value > 0xFFFF)
        return usbstatus::NotReady;
    address = uint16_t(*value);
    return usbstatus::Success;
}

UsbStatus LinuxUsbDevice::getPortInformation(uint32_t &portBits)
{
    // What the kernel exposes, mapped onto the port status bits:
    // - a listed device is present, so Connected; Enabled unless it was deauthorized
    //   ("authorized" is 0);
    // - a root hub ("usbN") is RootHub and, being part of the host controller, BuiltInRootHub;
    // - a device whose port path has one tier ("1-2") is AttachedToRootHub;
    // - "removable" reads "fixed" for a port that cannot take another device (a built-in
    //   camera): Captive and Internal; "removable" and "unknown" leave both clear;
    // - the port's connect_type "hotplug" is ExternalPort (a socket the user can reach);
    // - power/runtime_status "suspended" is Suspended.
    const std::string name = m_directory.filename().string();
    // The descriptors file serves as the sign that the device is still there. Its directory
    // disappears on unplugging, and without this test the defaults below would report a connected,
    // enabled port.
    if (!fs::exists(m_directory / "descriptors"))
        return usbstatus::NoDevice;
    uint32_t bits = portbits::Connected;
    // A missing attribute counts as authorized, so Enabled is cleared only on an explicit "0".
    if (attribute("authorized").value_or("1") != "0")
        bits |= portbits::Enabled;
    if (name.rfind("usb", 0) == 0) {
        bits |= portbits::RootHub | portbits::BuiltInRootHub;
    } else if (name.find('.') == std::string::npos) {
        // No dot in the name means a single tier: "1-2" sits on the root hub, "1-2.4" behind
        // another hub.
        bits |= portbits::AttachedToRootHub;
    }
    if (attribute("removable").value_or("") == "fixed")
        bits |= portbits::Captive | portbits::Internal;
    if (readText(m_directory / "port" / "connect_type").value_or("") == "hotplug")
        bits |= portbits::ExternalPort;
    if (readText(m_directory / "power" / "runtime_status").value_or("") == "suspended")
        bits |= portbits::Suspended;
    portBits = bits;
    return usbstatus::Success;
}

void LinuxUsbDevice::loadDescriptors()
{
    if (m_descriptorsLoaded)
        return;
    // Set before reading, so a failure is logged once and not retried. It also keeps m_descriptors
    // from being replaced later, which matters because m_configurations and the spans given to
    // callers point into it.
    m_descriptorsLoaded = true;
    std::string error;
    auto bytes = readSysfsFile(m_directory / "descriptors", kMaxSysfsDescriptorBytes, &error);
    if (!bytes) {
        qCWarning(lcUsb, "Cannot read the cached descriptors of USB device %s: %s", m_directory.c_str(),
                  error.c_str());
        return;
    }
    m_descriptors = std::move(*bytes);
    // 18 bytes is the fixed length of a device descriptor. Shorter data stays in m_descriptors, so
    // the other methods test the size again before they index into it.
    if (m_descriptors.size() < 18) {
        qCWarning(lcUsb, "Cached descriptors of USB device %s are %zu bytes, too short for a device descriptor",
                  m_directory.c_str(), m_descriptors.size());
        return;
    }
    // The kernel stores each configuration whole (wTotalLength bytes) after the device descriptor.
    size_t offset = 18;
    while (offset + 4 <= m_descriptors.size()) {
        // wTotalLength is little-endian at bytes 2 and 3 of the configuration: 0x22, 0x01 gives
        // 0x0122, or 290 bytes. The loop condition guarantees that these four bytes exist.
        const size_t total = size_t(m_descriptors[offset + 2] | m_descriptors[offset + 3] << 8);
        // A total of 0 would never advance the offset, and one past the end would make the span
        // overrun the buffer. The bytes that remain are kept as a last, partial configuration, so
        // callers must not rely on a span being wTotalLength long.
        if (total < 4 || offset + total > m_descriptors.size()) {
            qCWarning(lcUsb, "Cached configuration %zu of USB device %s is cut short (%zu of %zu bytes)",
                      m_configurations.size(), m_directory.c_str(), m_descriptors.size() - offset, total);
            m_configurations.emplace_back(m_descriptors.data() + offset, m_descriptors.size() - offset);
            break;
        }
        m_configurations.emplace_back(m_descriptors.data() + offset, total);
        offset += total;
    }
}

bool LinuxUsbDevice::loadBos()
{
    // Newer kernels (6.7 on) also cache a SuperSpeed device's BOS descriptor.
    if (!m_bosLoaded) {
        m_bosLoaded = true;
        std::string error;
        // A missing file is normal and stays silent; one that exists but cannot be read is worth a
        // warning.
        if (auto bytes = readSysfsFile(m_directory / "bos_descriptors", kMaxSysfsDescriptorBytes, &error))
            m_bos = std::move(*bytes);
        else if (fs::exists(m_directory / "bos_descriptors"))
            qCWarning(lcUsb, "Cannot read the cached BOS descriptor of USB device %s: %s", m_directory.c_str(),
                      error.c_str());
    }
    // A BOS descriptor header is 5 bytes long; anything shorter counts as having none.
    return m_bos.size() >= 5;
}

UsbStatus LinuxUsbDevice::getNumberOfConfigurations(uint8_t &count)
{
    if (const auto value = numberAttribute("bNumConfigurations"); value && *value >= 0 && *value <= 255) {
        count = uint8_t(*value);
        return usbstatus::Success;
    }
    loadDescriptors();
    if (m_descriptors.size() < 18)
        return usbstatus::NotReady;
    // Byte 17 of the device descriptor is bNumConfigurations, used when the attribute is missing
    // or out of range.
    count = m_descriptors[17];
    return usbstatus::Success;
}

UsbStatus LinuxUsbDevice::getConfiguration(uint8_t &configurationValue)
{
    const auto text = attribute("bConfigurationValue");
    if (!text)
        return usbstatus::NotReady;
    // An unconfigured device shows an empty value.
    const long value = text->empty() ? 0 : std::strtol(text->c_str(), nullptr, 10);
    if (value < 0 || value > 255)
        return usbstatus::NotReady;
    configurationValue = uint8_t(value);
    return usbstatus::Success;
}

// The index is the position in the cache, counted from 0, not the bConfigurationValue that
// getConfiguration() returns. The span stays valid as long as this device object does.
UsbStatus LinuxUsbDevice::getConfigurationDescriptor(uint8_t index, std::span<const uint8_t> &descriptor)
{
    loadDescriptors();
    if (index >= m_configurations.size())
        return usbstatus::ConfigNotFound;
    descriptor = m_configurations[index];
    return usbstatus::Success;
}

// Returns true when the request is settled, which includes failures, and sets status only then.
// False leaves the request to the next source in deviceRequest().
bool LinuxUsbDevice::answerFromCache(UsbDeviceRequest &request, UsbStatus &status)
{
    if (request.bmRequestType != usbrequest::StandardDeviceIn)
        return false;
    if (request.bRequest == usbrequest::GetConfiguration) {
        uint8_t value = 0;
        status = getConfiguration(value);
        // An empty buffer still succeeds, with 0 bytes transferred. A failed lookup is final too:
        // returning true below keeps it from becoming a live request.
        if (status == usbstatus::Success && !request.data.empty()) {
            request.data[0] = value;
            request.bytesTransferred = 1;
        }
        return true;
    }
    if (request.bRequest != usbrequest::GetDescriptor)
        return false;
    // GET_DESCRIPTOR packs the descriptor type into the high byte of wValue and the index into the
    // low one: 0x0201 is type 2, index 1.
    const uint8_t type = uint8_t(request.wValue >> 8);
    const uint8_t index = uint8_t(request.wValue & 0xFF);
    std::span<const uint8_t> source;
    loadDescriptors();
    if (type == usbdesc::Device && m_descriptors.size() >= 18) {
        source = std::span<const uint8_t>(m_descriptors).first(18);
    } else if (type == usbdesc::Configuration && index < m_configurations.size()) {
        source = m_configurations[index];
    } else if (type == usbdesc::Bos && index == 0 && loadBos()) {
        source = m_bos;
    } else {
        return false;
    }
    // Cut to the caller's buffer, as a device cuts its answer to wLength. Asking for 9 bytes of a
    // configuration first, to learn its full length, therefore works from the cache too.
    const size_t n = std::min(source.size(), request.data.size());
    std::copy_n(source.begin(), n, request.data.begin());
    request.bytesTransferred = uint32_t(n);
    status = usbstatus::Success;
    return true;
}

bool LinuxUsbDevice::answerCachedString(UsbDeviceRequest &request, UsbStatus &status)
{
    // Without live access, the kernel's copies of the device descriptor's own strings stand
    // in for the string descriptors they came from.
    if (request.bmRequestType != usbrequest::StandardDeviceIn || request.bRequest != usbrequest::GetDescriptor || (request.wValue >> 8) != usbdesc::String)
        return false;
    const uint8_t index = uint8_t(request.wValue & 0xFF);
    loadDescriptors();
    // Index 0 asks for the language table, and in the device descriptor it means "no string".
    // Letting it through could match an unused field below.
    if (index == 0 || m_descriptors.size() < 18)
        return false;
    // Bytes 14, 15 and 16 are iManufacturer, iProduct and iSerialNumber. If two fields share an
    // index, the first match is used. Strings of configurations or interfaces match none of them
    // and stay unanswered.
    const char *file = index == m_descriptors[14] ? "manufacturer"
                     : index == m_descriptors[15] ? "product"
                     : index == m_descriptors[16] ? "serial"
                                                  : nullptr;
    if (!file)
        return false;
    const auto text = attribute(file);
    if (!text)
        return false;
    std::vector<uint16_t> units = utf16FromUtf8(*text);
    // 126 units give 2 + 2 * 126 = 254 bytes; one more would make 256, which wraps to 0 in the
    // length byte.
    units.resize(std::min<size_t>(units.size(), 126)); // bLength is one byte
    std::vector<uint8_t> descriptor;
    descriptor.push_back(uint8_t(2 + 2 * units.size()));
    descriptor.push_back(usbdesc::String);
    for (uint16_t unit : units) {
        descriptor.push_back(uint8_t(unit & 0xFF));
        descriptor.push_back(uint8_t(unit >> 8));
    }
    const size_t n = std::min(descriptor.size(), request.data.size());
    std::copy_n(descriptor.begin(), n, request.data.begin());
    request.bytesTransferred = uint32_t(n);
    status = usbstatus::Success;
    return true;
}

bool LinuxUsbDevice::answerReportDescriptor(UsbDeviceRequest &request, UsbStatus &status)
{
    // GET_DESCRIPTOR (report) to an interface. Where the kernel's HID driver owns the interface
    // it has read the report descriptor already and keeps a copy in the HID device below the
    // interface ("1-2:1.0/0003:046D:C52B.0001/report_descriptor"); asking the device again
    // would compete with the driver. Only a free interface gets a live request.
    constexpr uint8_t kReportDescriptor = 0x22;
    // 0x81 is a standard device-to-host request addressed to an interface, whose number is then
    // the low byte of wIndex.
    if (request.bmRequestType != 0x81 || request.bRequest != usbrequest::GetDescriptor || (request.wValue >> 8) != kReportDescriptor)
        return false;
    // Needed for the directory name: device "1-2" with configuration 1 and interface 0 gives
    // "1-2:1.0". An unconfigured device has an empty value and no interface directories, so there
    // is no copy to find.
    const auto configuration = numberAttribute("bConfigurationValue");
    if (!configuration)
        return false;
    const fs::path interface = m_directory / formatText("%s:%ld.%u", m_directory.filename().c_str(), *configuration,
                                                        unsigned(request.wIndex & 0xFF));
    std::error_code error;
    if (!fs::is_directory(interface, error))
        return false;
    for (fs::directory_iterator it(interface, error), end; !error && it != end; it.increment(error)) {
        const fs::path report = it->path() / "report_descriptor";
        if (!fs::exists(report, error))
            continue;
        std::string why;
        // wLength has 16 bits, so no request could ask for more than 0xFFFF bytes.
        const auto bytes = readSysfsFile(report, 0xFFFF, &why);
        if (!bytes) {
            qCWarning(lcUsb, "Cannot read the HID report descriptor %s: %s", report.c_str(), why.c_str());
            continue;
        }
        const size_t n = std::min(bytes->size(), request.data.size());
        std::copy_n(bytes->begin(), n, request.data.begin());
        request.bytesTransferred = uint32_t(n);
        status = usbstatus::Success;
        return true;
    }
    // Reached when no readable copy was found. A bound driver settles the request with
    // ExclusiveAccess, and returning true is what keeps deviceRequest() from going on to the
    // device.
    if (fs::exists(interface / "driver", error)) {
        qCDebug(lcUsb, "%s is owned by a kernel driver that keeps no report descriptor; not asking the device",
                interface.c_str());
        status = usbstatus::ExclusiveAccess;
        return true;
    }
    return false;
}

UsbStatus LinuxUsbDevice::liveRequest(UsbDeviceRequest &request)
{
    // Runs on the first live request only. The outcome is remembered, failures included, so a
    // device that cannot be opened costs one attempt and one log line, however many requests
    // follow.
    if (!m_liveOpenStatus) {
        if (!m_transport) {
            m_liveOpenStatus = usbstatus::Unsupported;
        } else {
            const auto bus = numberAttribute("busnum");
            const auto address = numberAttribute("devnum");
            UsbStatus status = usbstatus::NoDevice;
            // Without both numbers the device cannot be located on the bus, and status keeps its
            // initial NoDevice.
            if (bus && address)
                m_live = m_transport->open(int(*bus), int(*address), status);
            m_liveOpenStatus = m_live ? usbstatus::Success : status;
            if (!m_live)
                qCDebug(lcUsb, "USB device %s cannot be opened for live requests: %s (0x%x)", m_directory.c_str(),
                        ioReturnName(status), status);
        }
    }
    if (!m_live)
        return *m_liveOpenStatus;
    return m_live->controlTransfer(request);
}

UsbStatus LinuxUsbDevice::deviceRequest(UsbDeviceRequest &request)
{
    request.bytesTransferred = 0;
    UsbStatus status = usbstatus::Success;
    if (answerFromCache(request, status))
        return status;
    if (answerReportDescriptor(request, status))
        return status;
    // A live answer is preferred for strings, since the cached text is rebuilt and ignores the
    // requested language. If the cache cannot help either, the caller gets the live failure, which
    // says more than "not cached".
    const UsbStatus live = liveRequest(request);
    if (live != usbstatus::Success && answerCachedString(request, status))
        return status;
    return live;
}

// Only tests whether power control could be written; it acquires nothing, which is why close() has
// nothing to undo.
UsbStatus LinuxUsbDevice::open()
{
    // Runtime power management is the kernel's power/control attribute: "on" keeps the device
    // awake, "auto" lets it suspend when idle. Changing it needs write access (root by default).
    const fs::path control = m_directory / "power" / "control";
    if (!m_powerControl || !fs::exists(control))
        return usbstatus::Unsupported;
    if (::access(control.c_str(), W_OK) != 0)
        return usbstatus::Error;
    return usbstatus::Success;
}

UsbStatus LinuxUsbDevice::writePowerControl(const std::string &value)
{
    std::ofstream out(m_directory / "power" / "control");
    if (!out)
        return usbstatus::Error;
    out << value;
    // The stream buffers, so without the flush a write the kernel rejects would surface only in
    // the destructor, after the status had been returned.
    out.flush();
    return out ? usbstatus::Success : usbstatus::Error;
}

UsbStatus LinuxUsbDevice::suspend(bool suspend)
{
    if (suspend) {
        // Hand power management back as it was before the device was woken.
        const std::string previous = m_savedPowerControl.value_or("auto");
        // Forgotten so that the next wake records the setting afresh.
        m_savedPowerControl.reset();
        return writePowerControl(previous);
    }
    const auto current = attribute("power/control");
    if (!current)
        return usbstatus::Unsupported;
    // Saved on the first wake only. With "auto" at the start, a second suspend(false) reads back
    // the "on" written by the first; storing that would lose "auto", and the later suspend(true)
    // would keep the device awake.
    if (!m_savedPowerControl)
        m_savedPowerControl = *current;
    const UsbStatus status = writePowerControl("on");
    if (status != usbstatus::Success)
        return status;
    // Resuming takes the device a few tens of milliseconds; wait until the kernel says it is up.
    for (int i = 0; i < 50; ++i) {
        // A missing or unreadable status counts as awake. The loop allows 50 waits of 20 ms, about
        // one second, before it gives up with NotResponding.
        if (readText(m_directory / "power" / "runtime_status").value_or("active") != "suspended")
            return usbstatus::Success;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return usbstatus::NotResponding;
}

UsbStatus LinuxUsbDevice::close()
{
    return usbstatus::Success;
}

LinuxUsbBus::LinuxUsbBus(fs::path sysfsRoot, UsbLiveTransport *transport, bool powerControl)
    : m_sysfsRoot(std::move(sysfsRoot)), m_transport(transport), m_powerControl(powerControl)
{
}

// Null means that the directory could not be listed at all; an empty vector means that it was
// listed and held no devices.
std::optional<std::vector<std::unique_ptr<UsbDeviceInterface>>> LinuxUsbBus::devices()
{
    std::error_code error;
    fs::directory_iterator it(m_sysfsRoot, error);
    if (error) {
        qCWarning(lcUsb, "Cannot list USB devices in %s: %s", m_sysfsRoot.c_str(), error.message().c_str());
        return std::nullopt;
    }
    std::vector<std::pair<PortPathKey, fs::path>> found;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        const std::string name = it->path().filename().string();
        // Interface directories ("1-2:1.0") and anything else that is not a device are skipped.
        if (!locationIDFromSysfsName(name))
            continue;
        if (!fs::exists(it->path() / "descriptors", error)) {
            qCDebug(lcUsb, "Skipping %s: no cached descriptors", it->path().c_str());
            continue;
        }
        found.emplace_back(sortKey(name), it->path());
    }
    // Directory order is unspecified, so sorting gives a stable list: usb1, 1-2, 1-2.4, 1-10,
    // usb2.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::unique_ptr<UsbDeviceInterface>> devices;
    devices.reserve(found.size());
    // Each device gets the same borrowed transport pointer, so the transport has to outlive the
    // returned devices, not just this bus.
    for (auto &[key, path] : found)
        devices.push_back(std::make_unique<LinuxUsbDevice>(std::move(path), m_transport, m_powerControl));
    return devices;
}

bool readBusProbeSuspendedSetting()
{
    // A temporary store on the default per-user file, so a change made elsewhere is seen once it
    // has been saved there. Values are text in that format, hence the comparison with "true" and
    // "1"; any other text counts as false.
    const QSettingsStore settings;
    const QString value = settings.stringForKey(QStringLiteral("BusProbeSuspended")).trimmed();
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || value == QLatin1String("1");
}

} // namespace lumavue
