#pragma once

// Watches video4linux devices coming and going through a libudev monitor whose socket sits on a
// QSocketNotifier, so the signals arrive in the thread that owns the monitor (the main thread).

#include "devices/DeviceNotifier.h"

#include <string_view>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace lumavue {

class UdevMonitor final : public DeviceNotifier {
    Q_OBJECT
public:
    // Without a monitor (no udev, no netlink socket) this logs why and stays silent.
    explicit UdevMonitor(QObject *parent = nullptr);
    ~UdevMonitor() override;

    bool isActive() const { return m_notifier != nullptr; }

    // Emits the signal for the udev action of one video4linux event: "add" is a connection,
    // "remove" a disconnection; other actions ("change", "bind", ...) are not announced.
    void dispatchAction(std::string_view action);

private:
    void readEvents();

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace lumavue
