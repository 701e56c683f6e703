/*
 * Lists capture devices through scanV4l2Nodes and opens one through V4l2CaptureDevice. Both
 * methods scan afresh and no list is kept between them.
 */
#include "platform/v4l2/V4l2DeviceProvider.h"

#include "platform/v4l2/V4l2CaptureDevice.h"
#include "platform/v4l2/V4l2Discovery.h"
#include "platform/v4l2/V4l2Io.h"

namespace lumavue {

// A null `io` selects the system's own.
V4l2DeviceProvider::V4l2DeviceProvider(std::shared_ptr<V4l2Io> io, std::string sysRoot, std::string devRoot)
    : m_io(io ? std::move(io) : systemV4l2Io()), m_sysRoot(std::move(sysRoot)), m_devRoot(std::move(devRoot))
{
}

std::vector<CaptureDeviceDescription> V4l2DeviceProvider::devices()
{
    std::vector<CaptureDeviceDescription> list;
    for (V4l2Node &node : scanV4l2Nodes(*m_io, m_sysRoot, m_devRoot))
        list.push_back(std::move(node.description));
    return list;
}

std::unique_ptr<CaptureDevice> V4l2DeviceProvider::openDevice(const std::string &uniqueID, std::string *error)
{
    // The ID is matched against the present nodes, because a camera plugged in again can get
    // another node number.
    for (const V4l2Node &node : scanV4l2Nodes(*m_io, m_sysRoot, m_devRoot)) {
        if (node.description.uniqueID == uniqueID)
            return V4l2CaptureDevice::open(m_io, node.devicePath, uniqueID, error);
    }
    if (error)
        *error = "No capture device with unique ID " + uniqueID;
    return nullptr;
}

} // namespace lumavue
