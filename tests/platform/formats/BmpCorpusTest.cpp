/*
 * Runs every BMP of a test corpus through readBmp and checks the outcome its manifest entry names.
 * A file marked loads must give a non-empty bitmap. A file marked rejects must throw with the
 * message chosen from its note. Any other mark accepts either a load or an Exception. Every
 * decoded file is also written with writeBmp and read back, so the corpus exercises writer and
 * reader together.
 */
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/formats/BmpReader.h"
#include "platform/formats/BmpWriter.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The message a rejected corpus file must give, from the failing check its note names.
std::string expectedRejection(const std::string& note)
{
    // Notes are matched by substring and the first match wins. A note naming neither check expects
    // the generic message.
    if (note.find("info header size") != std::string::npos)
        return std::string(msg::bitmapHeaderSize);
    if (note.find("colour table") != std::string::npos)
        return std::string(msg::bitmapColorTable);
    return std::string(msg::bitmapNotValid);
}

// Every pixel survives writing and reading back, and the format with it.
void expectRoundTrip(const Dib& dib)
{
    // The round trip compares the format fields, not just the pixels, so the writer must reproduce
    // the header kind and the table.
    const Dib again = readBmp(writeBmp(dib));
    ASSERT_EQ(again.width(), dib.width());
    ASSERT_EQ(again.height(), dib.height());
    EXPECT_EQ(again.bpp(), dib.bpp());
    EXPECT_EQ(again.topDown(), dib.topDown());
    EXPECT_EQ(again.header(), dib.header());
    EXPECT_EQ(again.colorTable(), dib.colorTable());
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x)
            if (again.pixel(x, y) != dib.pixel(x, y)) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") differs after the round trip";
                // Stopping at the first differing pixel keeps one bad file to a single failure
                // instead of one per pixel.
                return;
            }
}

} // namespace

TEST(BmpCorpus, EachFileLoadsOrFailsAsItsManifestSays)
{
    PALLORIN_REQUIRE_CORPUS();
    const auto entries = testing_paths::corpusEntries("bmp");
    // An empty manifest would otherwise let the loop pass without checking anything.
    ASSERT_FALSE(entries.empty());
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.file);
        const auto bytes = testing_paths::readFile(testing_paths::corpusDir() / entry.file);
        if (entry.expectation == "loads") {
            try {
                const Dib dib = readBmp(bytes);
                EXPECT_FALSE(dib.empty());
                expectRoundTrip(dib);
            } catch (const Exception& error) {
                ADD_FAILURE() << "failed to load: " << error.Message();
            }
        } else if (entry.expectation == "rejects") {
            try {
                readBmp(bytes);
                ADD_FAILURE() << "loaded, but must be rejected";
            } catch (const Exception& error) {
                EXPECT_EQ(error.Message(), expectedRejection(entry.note));
            }
        } else {
            // Only Exception and its subclasses are caught here. Any other thrown type escapes and
            // fails the test.
            try {
                const Dib dib = readBmp(bytes);
                expectRoundTrip(dib);
            } catch (const Exception&) {
                // Either outcome is right, as long as it is an orderly one.
            }
        }
    }
}
