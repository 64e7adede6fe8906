/*
 * Tests four base pieces. An owner destroys the components it owns, newest first, each with its
 * own children. FreeNotification lets a component drop a pointer to one being deleted. ColorToRGB
 * resolves system colours and passes others through. ByteReader reads little-endian values and
 * refuses reads out of range.
 */
#include "platform/base/ByteReader.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/base/TColor.h"
#include "platform/base/TComponent.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

std::vector<std::string> destroyed;

class Probe : public TComponent {
public:
    Probe(TComponent* owner, std::string name) : TComponent(owner) { SetName(std::move(name)); }
    // This destructor body runs before TComponent's destructor frees what the probe owns, so a
    // parent is logged before its children.
    ~Probe() override { destroyed.push_back(Name()); }
};

class Watcher : public TComponent {
public:
    using TComponent::TComponent;
    TComponent* watched = nullptr;

protected:
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation == TOperation::opRemove && component == watched)
            watched = nullptr;
    }
};

} // namespace

TEST(TComponent, OwnerDestroysMostRecentlyCreatedFirst)
{
    destroyed.clear();
    {
        TComponent owner(nullptr);
        new Probe(&owner, "first");
        auto* second = new Probe(&owner, "second");
        new Probe(second, "child of second");
        new Probe(&owner, "third");
        // Only direct children count: the child of second belongs to second.
        EXPECT_EQ(owner.ComponentCount(), 3);
    }
    EXPECT_EQ(destroyed, (std::vector<std::string>{"third", "second", "child of second", "first"}));
}

TEST(TComponent, FreeNotificationTellsWatcherOnce)
{
    Watcher watcher(nullptr);
    auto* target = new Probe(nullptr, "target");
    watcher.watched = target;
    watcher.FreeNotification(target);
    delete target;
    EXPECT_EQ(watcher.watched, nullptr);
}

TEST(TColor, SystemColorsResolveAndOthersPassUnchanged)
{
    EXPECT_EQ(ColorToRGB(clBtnFace), toColor(0xF0F0F0));
    EXPECT_EQ(ColorToRGB(clPurple), clPurple);
    EXPECT_EQ(ColorToRGB(toColor(0x02800080)), toColor(0x02800080));
    EXPECT_EQ(clPurple, rgbColor(128, 0, 128));
}

TEST(ByteReader, ReadsLittleEndianAndRefusesToReadPastTheEnd)
{
    const std::array<std::uint8_t, 6> bytes{0x42, 0x4D, 0x78, 0x56, 0x34, 0x12};
    ByteReader in(bytes);
    // The bytes 0x42 then 0x4D read as 0x4D42, low byte first.
    EXPECT_EQ(in.readU16(), 0x4D42);
    EXPECT_EQ(in.readU32(), 0x12345678u);
    try {
        in.readU8();
        FAIL() << "read past the end";
    } catch (const EReadError& error) {
        EXPECT_EQ(error.Message(), msg::streamRead);
    }
    EXPECT_THROW(in.sub(4, 3), EReadError);
    // An offset of SIZE_MAX plus a length of 2 must be refused rather than wrap round to a small
    // end.
    EXPECT_THROW(in.sub(SIZE_MAX, 2), EReadError);
    // sub counts from the start of the bytes, not from the read position, which has already
    // reached the end here.
    EXPECT_EQ(in.sub(2, 4).readU32(), 0x12345678u);
}
