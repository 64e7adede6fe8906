/*
 * Checks the per-record trace that renderMetafile reports through MetafileOptions::trace. For EMF
 * and WMF files built record by record, each report's family, offset, type, name, outcome and
 * reason is copied into a Seen entry and the list is compared whole. The test also checks that
 * tracing leaves the image unchanged.
 */
#include "platform/metafile/MetafileRenderer.h"
#include "tests/platform/metafile/MetafileBuilders.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace metafile_test;

namespace {

constexpr std::uint32_t emrSetTextColor = 24, emrRectangle = 43, emrExtTextOutW = 84, emrEof = 14;
constexpr std::uint32_t unknownType = 0x7FFF;

// ExtTextOutW of `count` W's at (10, 40), every advance zero, so all the glyphs land on one spot
// and their work inside the picture passes the drawing budget.
std::vector<std::uint8_t> glyphsOnOneSpot(std::uint32_t count)
{
    constexpr std::uint32_t fixed = 76;
    // The UTF-16 string pads to a multiple of four: 3 glyphs take 6 bytes rounded to 8, while
    // 40000 glyphs take exactly 80000.
    const std::uint32_t stringBytes = (count * 2 + 3) & ~3u;
    std::vector<std::uint8_t> r;
    put32(r, emrExtTextOutW);
    // Size is the 76 fixed bytes, plus the padded string, plus one 32-bit advance per glyph; for
    // 40000 glyphs that is 76 + 80000 + 160000 = 240076.
    put32(r, fixed + stringBytes + count * 4);
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 1u, 0u, 0u})
        put32(r, v);
    // Type, size, the seven words above and these ten end at byte 76, where the string offset
    // points. The last value places the advances right after the padded string.
    for (std::uint32_t v : {10u, 40u, count, fixed, 0u, 0u, 0u, 0u, 0u, fixed + stringBytes})
        put32(r, v);
    for (std::uint32_t i = 0; i < count; ++i)
        put16(r, 'W');
    r.resize(fixed + stringBytes, 0);
    for (std::uint32_t i = 0; i < count; ++i)
        put32(r, 0);
    return r;
}

struct Seen {
    RecordFamily family;
    std::size_t offset;
    std::uint32_t type;
    std::string name;
    RecordOutcome outcome;
    std::string reason;
    bool operator==(const Seen&) const = default;
};

// Lets gtest print Seen entries when an expectation fails.
std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    return out << familyName(seen.family) << ' ' << seen.offset << ' ' << seen.type << ' ' << seen.name << ' '
               << outcomeName(seen.outcome) << " (" << seen.reason << ')';
}

} // namespace

TEST(MetafileTrace, TellsForEachRecordWhetherItPlayedWasSkippedOrRefused)
{
    EmfBuilder emf;
    emf.add(emrSetTextColor, {0x0000FF}); // at 108, 12 bytes
    emf.add(unknownType, {1, 2});         // at 120, 16 bytes
    emf.add(emrRectangle, {});            // at 136, 8 bytes: no room for its box
    emf.raw(glyphsOnOneSpot(40000));      // at 144
    const auto bytes = emf.bytes();
    // EmfBuilder::bytes appends a 20-byte end record, which therefore starts 20 bytes before the
    // end.
    const std::size_t eofAt = bytes.size() - 20;

    std::vector<Seen> seen;
    MetafileOptions options;
    options.trace = [&](const RecordTrace& t) {
        seen.push_back({t.family, t.offset, t.type, std::string(t.name), t.outcome, std::string(t.reason)});
    };
    const QImage traced = renderMetafile(bytes, QSize(100, 100), options);

    // The header is reported as a record at offset 0 with type 1. Skipped and refused records
    // carry a reason, while played ones carry an empty reason.
    const std::vector<Seen> expected = {
        {RecordFamily::Emf, 0, 1, "Header", RecordOutcome::Played, ""},
        {RecordFamily::Emf, 108, emrSetTextColor, "SetTextColor", RecordOutcome::Played, ""},
        {RecordFamily::Emf, 120, unknownType, "", RecordOutcome::Skipped, std::string(trace_reason::unknownType)},
        {RecordFamily::Emf, 136, emrRectangle, "Rectangle", RecordOutcome::Skipped, std::string(trace_reason::tooShort)},
        {RecordFamily::Emf, 144, emrExtTextOutW, "ExtTextOutW", RecordOutcome::Refused, std::string(trace_reason::budget)},
        {RecordFamily::Emf, eofAt, emrEof, "Eof", RecordOutcome::Played, ""},
    };
    EXPECT_EQ(seen, expected);
    // Tracing changes nothing drawn.
    EXPECT_EQ(traced, renderMetafile(bytes, QSize(100, 100)));
}

TEST(MetafileTrace, NamesWmfRecordsByFunction)
{
    WmfBuilder wmf;
    wmf.add(0x0209, {0x00FF, 0}); // SetTextColor
    wmf.add(0x0AFF, {});          // no such function
    std::vector<Seen> seen;
    MetafileOptions options;
    options.trace = [&](const RecordTrace& t) {
        seen.push_back({t.family, t.offset, t.type, std::string(t.name), t.outcome, std::string(t.reason)});
    };
    renderMetafile(wmf.bytes(), QSize(50, 50), options);
    ASSERT_GE(seen.size(), 2u);
    // The first record sits at 40, after the 22-byte placeable header and the 18-byte standard
    // header. It is 5 words long, so the next record starts at 50.
    EXPECT_EQ(seen[0], (Seen{RecordFamily::Wmf, 40, 0x0209, "SetTextColor", RecordOutcome::Played, ""}));
    EXPECT_EQ(seen[1],
              (Seen{RecordFamily::Wmf, 50, 0x0AFF, "", RecordOutcome::Skipped, std::string(trace_reason::unknownType)}));
}
