/*
 * Runs TIcon over the shared corpus of icon files listed in a manifest. Each file must load and
 * draw, or be rejected with the message its note calls for; for any other expectation it only has
 * to finish. A second pass draws each file whose note names a reference PNG over purple and
 * compares the result pixel by pixel. Mismatches are counted against a small table of files
 * allowed to differ.
 */
#include "platform/graphics/TIcon.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "tests/support/TestPaths.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

// Fills a standard-size square with purple before drawing, so any pixel the icon leaves
// transparent still reads as clPurple afterwards.
std::unique_ptr<TBitmap> drawOverPurple(TIcon& icon)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetWidth(TIcon::standardSize);
    bitmap->SetHeight(TIcon::standardSize);
    bitmap->Canvas()->Brush()->SetColor(clPurple);
    bitmap->Canvas()->FillRect(Rect(0, 0, TIcon::standardSize, TIcon::standardSize));
    bitmap->Canvas()->Draw(0, 0, &icon);
    return bitmap;
}

// The failure a rejected file must give, from its manifest note.
std::string expectedRejection(const std::string& note)
{
    // Matching is by phrase in the note. A note with neither phrase yields a string no exception
    // message equals, so the test fails and shows the note.
    if (note.find("shorter than") != std::string::npos)
        return std::string(msg::streamRead);
    if (note.find("type word") != std::string::npos)
        return std::string(msg::iconNotValid);
    return "unknown: " + note;
}

std::string referenceName(const std::string& note)
{
    const std::string marker = "reference PNG ";
    const auto at = note.find(marker);
    if (at == std::string::npos)
        return {};
    const auto start = at + marker.size();
    // Takes the text after the marker up to the next space, or to the end when none follows. For a
    // note ending in "reference PNG a.png" the name is a.png.
    return note.substr(start, note.find(' ', start) - start);
}

} // namespace

TEST(TIconCorpus, LoadsRejectsAndDraws)
{
    PALLORIN_REQUIRE_CORPUS();
    const auto entries = testing_paths::corpusEntries("ico");
    ASSERT_FALSE(entries.empty());
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.file);
        const auto path = (testing_paths::corpusDir() / entry.file).string();
        TIcon icon;
        if (entry.expectation == "loads") {
            ASSERT_NO_THROW(icon.LoadFromFile(path));
            EXPECT_NO_THROW(drawOverPurple(icon));
        } else if (entry.expectation == "rejects") {
            std::string message = "no exception";
            // Drawing sits inside the try as well, because a file that passes the header check on
            // load can still fail once it is decoded for drawing.
            try {
                icon.LoadFromFile(path);
                drawOverPurple(icon);
            } catch (const Exception& e) {
                message = e.Message();
            }
            EXPECT_EQ(message, expectedRejection(entry.note));
        } else {
            try {
                icon.LoadFromFile(path);
                drawOverPurple(icon);
            } catch (const Exception&) {
                // Either outcome is fine; the sanitizers watch the way there.
            }
        }
    }
}

// Where the reference is fully opaque the icon's colour must show, where it is fully transparent
// the purple background. A reference of another size shows another entry of the file, brought to
// the standard size here; those files are listed with the reason they differ.
TEST(TIconCorpus, MatchesReferencePictures)
{
    PALLORIN_REQUIRE_CORPUS();
    struct Difference {
        int atMost;
        const char* reason;
    };
    const std::map<std::string, Difference> knownDifferences = {
        {"ico/imagers-bmp-24bpp-mask.ico",
         {464, "white colour pixels under the set mask: AND then XOR inverts the background there, "
               "the reference shows them transparent"}},
        {"ico/imagers-multiple_entries_with_different_bit_depth.ico",
         {80, "the reference shows the 48x48 entry; the 32x32 32-bit entry drawn here is a separate drawing"}},
        {"ico/imagers-two-entry-order-test.ico",
         {4, "the reference is the same 48x48 entry, scaled here; pixels at the outline differ by scaling"}},
    };
    int compared = 0;
    for (const auto& entry : testing_paths::corpusEntries("ico")) {
        const auto reference = referenceName(entry.note);
        // Files without a reference are not compared, and neither are rejected files, which would
        // throw on load.
        if (reference.empty() || entry.expectation == "rejects")
            continue;
        SCOPED_TRACE(entry.file);
        QImage expected((testing_paths::corpusDir() / "ico" / reference).string().c_str());
        ASSERT_FALSE(expected.isNull()) << reference;
        // A reference of another size is scaled to the standard size, which blurs edges, so its
        // colour tolerance below is 24 instead of 2.
        const bool otherSize = expected.width() != TIcon::standardSize || expected.height() != TIcon::standardSize;
        if (otherSize)
            expected = expected.scaled(TIcon::standardSize, TIcon::standardSize, Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
        expected = expected.convertToFormat(QImage::Format_ARGB32);

        TIcon icon;
        icon.LoadFromFile((testing_paths::corpusDir() / entry.file).string());
        const auto drawn = drawOverPurple(icon);
        int checked = 0, differing = 0;
        for (int y = 0; y < TIcon::standardSize; ++y) {
            for (int x = 0; x < TIcon::standardSize; ++x) {
                const QRgb want = expected.pixel(x, y);
                const TColor got = drawn->Canvas()->Pixels(x, y);
                // Only fully transparent and fully opaque reference pixels are counted;
                // semi-transparent ones are left out of checked.
                if (qAlpha(want) == 0) {
                    ++checked;
                    differing += got != clPurple;
                } else if (qAlpha(want) == 255) {
                    ++checked;
                    const int tolerance = otherSize ? 24 : 2;
                    // A pixel differs when any one channel is off by more than the tolerance. With
                    // a tolerance of 2, a drawn red of 253 against 255 still matches.
                    differing += std::abs(redOf(got) - qRed(want)) > tolerance ||
                                 std::abs(greenOf(got) - qGreen(want)) > tolerance ||
                                 std::abs(blueOf(got) - qBlue(want)) > tolerance;
                }
            }
        }
        ++compared;
        const auto known = knownDifferences.find(entry.file);
        // Unlisted files must match exactly. Listed ones may differ in at most atMost pixels, and
        // their reason is printed if they exceed it.
        if (known == knownDifferences.end())
            EXPECT_EQ(differing, 0) << "of " << checked << " checked pixels";
        else
            EXPECT_LE(differing, known->second.atMost) << known->second.reason;
    }
    // Guards against every entry being skipped, which would otherwise pass with nothing compared.
    EXPECT_GT(compared, 0);
}
