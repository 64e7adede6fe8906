#include "platform/graphics/TMetafile.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Pictures up to this many pixels draw at their own size; larger ones (A4 pages recorded at
// 1200 dpi) draw scaled down, which plays the same records at a fraction of the memory.
constexpr std::int64_t ownSizeLimit = 4'000'000;

void drawOverPurple(TMetafile& metafile)
{
    int width = metafile.Width(), height = metafile.Height();
    const std::int64_t pixels = std::int64_t(width) * height;
    if (pixels > ownSizeLimit) {
        const double scale = std::sqrt(double(ownSizeLimit) / double(pixels));
        width = std::max(1, int(width * scale));
        height = std::max(1, int(height * scale));
    }
    TBitmap bitmap;
    bitmap.SetWidth(std::max(width, 1));
    bitmap.SetHeight(std::max(height, 1));
    bitmap.Canvas()->Brush()->SetColor(clPurple);
    bitmap.Canvas()->FillRect(Rect(0, 0, width, height));
    bitmap.Canvas()->StretchDraw(Rect(0, 0, width, height), &metafile);
}

// The failure a rejected file must give, from its manifest note.
std::string expectedRejection(const std::string& note)
{
    if (note.find("> file size") != std::string::npos)
        return std::string(msg::streamRead);
    return std::string(msg::metafileNotValid);
}

void checkFolder(const std::string& folder)
{
    const auto entries = testing_paths::corpusEntries(folder);
    ASSERT_FALSE(entries.empty());
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.file);
        const auto path = (testing_paths::corpusDir() / entry.file).string();
        TMetafile metafile;
        if (entry.expectation == "loads") {
            EXPECT_NO_THROW({
                metafile.LoadFromFile(path);
                drawOverPurple(metafile);
            });
        } else if (entry.expectation == "rejects") {
            try {
                metafile.LoadFromFile(path);
                ADD_FAILURE() << "loaded";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), expectedRejection(entry.note));
            }
            EXPECT_TRUE(metafile.Empty());
        } else {
            // Either outcome is fine; the sanitizers watch for anything else.
            try {
                metafile.LoadFromFile(path);
                drawOverPurple(metafile);
            } catch (const Exception&) {
            }
        }
    }
}

} // namespace

TEST(TMetafileCorpus, EnhancedMetafiles)
{
    PALLORIN_REQUIRE_CORPUS();
    checkFolder("emf");
}

TEST(TMetafileCorpus, PlaceableMetafiles)
{
    PALLORIN_REQUIRE_CORPUS();
    checkFolder("wmf");
}
