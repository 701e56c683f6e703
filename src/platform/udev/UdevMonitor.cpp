/*
 * Turns udev events for video4linux devices into Qt signals. The constructor builds a chain of
 * udev context, filtered monitor and socket notifier; when the socket becomes readable, readEvents
 * drains it and passes each action to dispatchAction. If a step of the setup fails, the object
 * stays usable but inert, with all three pointers null.
 */
#include "platform/udev/UdevMonitor.h"

#include "core/Log.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <cerrno>
#include <cstring>

namespace lumavue {

UdevMonitor::UdevMonitor(QObject *parent) : DeviceNotifier(parent)
{
    const char *failure = nullptr;
    int error = 0;
    m_udev = udev_new();
    if (!m_udev) {
        failure = "udev_new";
        error = errno;
    } else {
        // "udev" rather than "kernel" events: they come after the rules ran, so /dev nodes exist
        // and have their permissions when the catalogue rescans.
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (!m_monitor) {
            failure = "udev_monitor_new_from_netlink";
            error = errno;
        } else if ((error = -udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "video4linux", nullptr)) > 0) {
            // These libudev calls return a negative errno value, so the negated result is positive
            // on failure. The filter is set before receiving starts, so events of other subsystems
            // are not queued.
            failure = "udev_monitor_filter_add_match_subsystem_devtype";
        } else if ((error = -udev_monitor_enable_receiving(m_monitor)) > 0) {
            failure = "udev_monitor_enable_receiving";
        }
    }
    if (failure) {
        qCWarning(lcDevices, "Could not create the udev monitor (%s: %s); capture devices plugged in or out "
                             "will not be noticed",
                  failure, error ? std::strerror(error) : "unknown error");
        if (m_monitor)
            udev_monitor_unref(m_monitor);
        if (m_udev)
            udev_unref(m_udev);
        // Cleared so that the destructor does not release them a second time; m_notifier was never
        // set, so isActive() is false.
        m_monitor = nullptr;
        m_udev = nullptr;
        return;
    }
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UdevMonitor::readEvents);
}

UdevMonitor::~UdevMonitor()
{
    // As a child the notifier would be deleted only in the QObject destructor, after the monitor
    // had closed the socket it watches. Hence the explicit delete first.
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void UdevMonitor::readEvents()
{
    // The monitor socket is non-blocking: take every queued event.
    while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
        const char *action = udev_device_get_action(device);
        qCDebug(lcDevices, "udev %s %s", action ? action : "(no action)", udev_device_get_sysname(device));
        // A null action must not reach the string_view parameter. The text belongs to the device,
        // so the reference is dropped after the dispatch.
        if (action)
            dispatchAction(action);
        udev_device_unref(device);
    }
}

void UdevMonitor::dispatchAction(std::string_view action)
{
    if (action == "add")
        emit deviceConnected();
    else if (action == "remove")
        emit deviceDisconnected();
}

} // namespace lumavue
