#pragma once

// A sysfs USB tree in a temporary folder and a scripted live-request transport: the lowest
// seams under the Linux bus.

#include "platform/usb/UsbLiveTransport.h"
#include "usbprobe/UsbRequests.h"

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lumavue::test {

class FakeUsbSysfs
{
public:
    std::filesystem::path root() const { return std::filesystem::path(m_dir.path().toStdString()); }

    // A device directory with the attributes the bus reads; `descriptors` is the raw cache.
    std::filesystem::path addDevice(const std::string &name, const std::vector<uint8_t> &descriptors, int bus, int address,
                                    const std::string &speed, const std::map<std::string, std::string> &extra = {})
    {
        const auto dir = root() / name;
        std::filesystem::create_directories(dir / "power");
        std::ofstream(dir / "descriptors", std::ios::binary)
            .write(reinterpret_cast<const char *>(descriptors.data()), std::streamsize(descriptors.size()));
        write(dir / "busnum", std::to_string(bus));
        write(dir / "devnum", std::to_string(address));
        write(dir / "speed", speed);
        if (descriptors.size() >= 18)
            write(dir / "bNumConfigurations", std::to_string(descriptors[17]));
        write(dir / "bConfigurationValue", "1");
        write(dir / "removable", "removable");
        write(dir / "power" / "runtime_status", "active");
        write(dir / "power" / "control", "auto");
        for (const auto &[file, text] : extra) {
            std::filesystem::create_directories((dir / file).parent_path());
            write(dir / file, text);
        }
        return dir;
    }

    static void write(const std::filesystem::path &path, const std::string &text) { std::ofstream(path) << text << "\n"; }
    static std::string read(const std::filesystem::path &path)
    {
        std::ifstream in(path);
        std::string text;
        std::getline(in, text);
        return text;
    }

private:
    QTemporaryDir m_dir;
};

// Live requests answered by a function per device (bus, address); devices without one cannot
// be opened and report `openFailure`.
class FakeLiveTransport : public UsbLiveTransport
{
public:
    using Answer = std::function<UsbStatus(UsbDeviceRequest &)>;
    std::map<std::pair<int, int>, Answer> devices;
    UsbStatus openFailure = usbstatus::Error;
    std::vector<std::pair<int, int>> opened;

    std::unique_ptr<UsbLiveHandle> open(int bus, int address, UsbStatus &status) override
    {
        auto it = devices.find({bus, address});
        if (it == devices.end()) {
            status = openFailure;
            return nullptr;
        }
        opened.emplace_back(bus, address);
        status = usbstatus::Success;
        return std::make_unique<Handle>(it->second);
    }

private:
    class Handle : public UsbLiveHandle
    {
    public:
        explicit Handle(Answer answer) : m_answer(std::move(answer)) {}
        UsbStatus controlTransfer(UsbDeviceRequest &request) override { return m_answer(request); }

    private:
        Answer m_answer;
    };
};

// Copies `bytes` into the request as a device would.
inline UsbStatus reply(UsbDeviceRequest &request, const std::vector<uint8_t> &bytes)
{
    const size_t n = std::min(bytes.size(), request.data.size());
    std::copy_n(bytes.begin(), n, request.data.begin());
    request.bytesTransferred = uint32_t(n);
    return usbstatus::Success;
}

} // namespace lumavue::test
