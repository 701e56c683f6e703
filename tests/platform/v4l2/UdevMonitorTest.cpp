#include "platform/udev/UdevMonitor.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace lumavue;

TEST(UdevMonitor, AnnouncesAddAndRemoveOnly)
{
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name};
    QCoreApplication app(argc, argv);

    // Works with or without a udev daemon: when no monitor can be made, it must still construct.
    UdevMonitor monitor;
    QSignalSpy connected(&monitor, &DeviceNotifier::deviceConnected);
    QSignalSpy disconnected(&monitor, &DeviceNotifier::deviceDisconnected);

    struct Case {
        const char *action;
        int connected, disconnected;
    } cases[] = {{"add", 1, 0}, {"remove", 1, 1}, {"change", 1, 1}, {"bind", 1, 1}, {"", 1, 1}, {"add", 2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        monitor.dispatchAction(c.action);
        EXPECT_EQ(connected.count(), c.connected);
        EXPECT_EQ(disconnected.count(), c.disconnected);
    }
    QCoreApplication::processEvents(); // whatever the real monitor delivers must not crash
}
