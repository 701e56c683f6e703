// Image controls remembered per microscope: keys, the text form and re-applying to a camera.

#include "FakeUVCTransport.h"

#include "camera/CameraControlMemory.h"
#include "settings/KeyValueStore.h"

#include <gtest/gtest.h>

#include <QMap>

using namespace lumavue;
using namespace lumavue::test;

namespace {

// Keeps the settings in a map that tests can read directly. Registered defaults are dropped, so a
// key never written gives an invalid QVariant.
class MemoryStore : public KeyValueStore
{
public:
    void registerDefault(const QString &, const QVariant &) override {}
    bool synchronize() override
    {
        ++syncs;
        return true;
    }
    QVariant objectForKey(const QString &key) const override { return values.value(key); }
    void setObject(const QString &key, const QVariant &value) override { values[key] = value; }
    QMap<QString, QVariant> values;
    int syncs = 0;
};

} // namespace

TEST(CameraControlMemory, KeysNameTheMicroscopeSafely)
{
    // Vendor and product become four hex digits with leading zeros, and the slash and space of the
    // serial are percent-encoded.
    const MicroscopeIdentity withSerial{0x046d, 0x0825, "A1/b 2", 0x01200000};
    EXPECT_EQ(withSerial.settingsKey().toStdString(), "cameraControls.046d_0825_A1%2fb%202");
    // Without a serial number the location takes its place in the key, so the settings belong to
    // the port position and not to the device.
    const MicroscopeIdentity withoutSerial{0x046d, 0x0825, "", 0x01230000};
    EXPECT_EQ(withoutSerial.settingsKey().toStdString(), "cameraControls.046d_0825_at_01230000");
}

TEST(CameraControlMemory, RemembersForgetsAndReappliesInFieldOrder)
{
    MemoryStore store;
    CameraControlMemory memory(store);
    const MicroscopeIdentity scope{1507, 61738, "LV-VM-0001", 0xFF100000};
    const MicroscopeIdentity other{1507, 61738, "LV-VM-0002", 0xFF100000};

    // The calls are deliberately out of order and set bright twice. The stored text must hold the
    // last value, 20 and not -12, and follow the field order whatever the call order.
    memory.remember(scope, UVCParamID::whiteBalance, 3000);
    memory.remember(scope, UVCParamID::bright, -12);
    memory.remember(scope, UVCParamID::autoWhiteBalance, 0);
    memory.remember(scope, UVCParamID::bright, 20);
    memory.remember(scope, UVCParamID::focus, 5); // not a panel control: ignored
    EXPECT_EQ(store.values.value(scope.settingsKey()).toString(), "bright=20;autoWhiteBalance=0;whiteBalance=3000");
    EXPECT_TRUE(memory.recall(other).empty());

    auto t = std::make_unique<FakeUVCTransport>();
    // Values are little-endian: 0xFFC0 to 0x0040 is a brightness range of -64 to 64, and 0x0AF0 to
    // 0x1964 a white balance of 2800 to 6500. The remembered 20 and 3000 lie within them.
    t->addControl(2, 0x02, {0, 0}, {0xC0, 0xFF}, {0x40, 0}, {0, 0});
    t->addControl(2, 0x0B, {1}, {}, {}, {1});
    t->addControl(2, 0x0A, {0xF8, 0x11}, {0xF0, 0x0A}, {0x64, 0x19}, {0xF8, 0x11});
    // The log pointer is copied before the transport moves into the controller. Clearing it
    // afterwards drops the requests made during setup, so the three entries checked below come
    // from reapply alone.
    auto log = t->log;
    auto controller = UVCController::initWithTransport(0xFF100000, std::move(t));
    log->clear();
    EXPECT_EQ(memory.reapply(scope, *controller), 3);
    ASSERT_EQ(log->size(), 3u);
    EXPECT_EQ((*log)[0].request.selector, 0x02);
    EXPECT_EQ((*log)[0].bytes, (std::vector<uint8_t>{20, 0}));
    EXPECT_EQ((*log)[1].request.selector, 0x0B); // auto white balance off before the temperature
    // 3000 is 0x0BB8, sent low byte first.
    EXPECT_EQ((*log)[2].bytes, (std::vector<uint8_t>{0xB8, 0x0B}));
    EXPECT_EQ(controller->whiteBalance(), 3000);

    memory.forget(scope);
    EXPECT_TRUE(memory.recall(scope).empty());
}

TEST(CameraControlMemory, BrokenTextKeepsTheReadableEntries)
{
    // Five pieces are dropped: an empty one, an unknown name, a value that is no number, a missing
    // name and a missing "=". The spaces around the "=" of gamma do no harm.
    const auto values = CameraControlMemory::fromText("bright=5;;nonsense=3;gain=x;=4;gamma = 120;contrast");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values.at(UVCParamID::bright), 5);
    EXPECT_EQ(values.at(UVCParamID::gamma), 120);
}
