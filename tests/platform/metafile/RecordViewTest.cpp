#include "platform/metafile/records/RecordView.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A little layout: a 16-bit and a 32-bit field, then an array of points.
struct Sample {
    static constexpr Field<wire::U16> small{0};
    static constexpr Field<wire::I32> large{small.end()};
    static constexpr ArrayField<wire::PointS> points{large.end()};
    static constexpr std::size_t fixedSize = large.end();
};
static_assert(Sample::fixedSize == 6);

const std::vector<std::uint8_t> bytes = {0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 2, 0, 0xFF, 0xFF, 4, 0};

} // namespace

TEST(RecordView, ReadsNamedFieldsLittleEndian)
{
    const RecordView view(bytes, Sample::fixedSize);
    EXPECT_EQ(view[Sample::small], 0x1234);
    EXPECT_EQ(view[Sample::large], -2);
    const auto points = view.array(Sample::points, 2);
    ASSERT_TRUE(points);
    EXPECT_EQ((*points)[0].x, 1);
    EXPECT_EQ((*points)[0].y, 2);
    EXPECT_EQ((*points)[1].x, -1);
    EXPECT_EQ((*points)[1].y, 4);
    EXPECT_EQ(points->endOffset(), bytes.size());
}

TEST(RecordView, ArraysAndBlocksThatDoNotFitAreRefused)
{
    const RecordView view(bytes, Sample::fixedSize);
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint64_t count;
        bool fits;
    };
    const Case cases[] = {
        {"all that is there", 6, 2, true},
        {"none, at the end", bytes.size(), 0, true},
        {"one element more", 6, 3, false},
        {"a count whose byte size wraps around", 6, std::numeric_limits<std::uint64_t>::max() / 4 + 1, false},
        {"an offset past the end", bytes.size() + 1, 0, false},
        {"the largest offset", std::numeric_limits<std::size_t>::max(), 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view.array<wire::PointS>(c.offset, c.count).has_value(), c.fits);
    }
    EXPECT_TRUE(view.sub(6, 8));
    EXPECT_FALSE(view.sub(6, 9));
    EXPECT_FALSE(view.sub(7, std::numeric_limits<std::size_t>::max()));
    EXPECT_EQ(view.arrayUpTo(Sample::points, 16).size(), 2u);
    EXPECT_EQ(view.optional(Field<wire::U32>{12}), std::nullopt);
}

TEST(RecordView, ShortRecordsReadAsIfZerosFollowed)
{
    const RecordView shortRecord(std::span<const std::uint8_t>(bytes).first(3), 3);
    const ZeroExtendedRecord extended(shortRecord, Sample::fixedSize);
    EXPECT_EQ(extended.view().checkedSize(), Sample::fixedSize);
    EXPECT_EQ(extended.view()[Sample::small], 0x1234);
    EXPECT_EQ(extended.view()[Sample::large], 0xFE);
}

TEST(RecordViewDeathTest, AFieldPastTheCheckedSizeIsAMistakeThatStops)
{
    if (!recordChecks)
        GTEST_SKIP() << "layout checks are off in this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The record holds the field, but nothing checked that it does: a handler that reads it
    // reads a field its layout does not have.
    const RecordView view(bytes, 4);
    EXPECT_DEATH(static_cast<void>(view[Sample::large]), "field past the checked size");
    EXPECT_DEATH(static_cast<void>(view.checked(bytes.size() + 1)), "checked size past the record");
}
