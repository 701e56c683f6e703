#pragma once

#include <QObject>

namespace lumavue {

// Announces capture-device arrival and removal on the main thread. The catalogue re-scans the
// device list on each, so the signals carry no device.
class DeviceNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void deviceConnected();
    void deviceDisconnected();
};

} // namespace lumavue
