// The BMP reader against the reference PNGs that come with the shared corpus. PNG decoding needs
// Qt, which is why this lives with the graphics tests rather than the format tests.
#include "platform/base/Exceptions.h"
#include "platform/formats/BmpReader.h"
#include "tests/support/TestPaths.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace {

// When sameSize is false the images differ in size, and differing and largestError mean nothing.
struct Comparison {
    bool sameSize = false;
    long differing = 0;    // pixels whose colour differs
    int largestError = 0;  // largest difference of one channel
};

// Pixels the reference leaves fully transparent carry no colour to compare.
Comparison compare(const Dib& dib, const QImage& reference)
{
    Comparison result;
    // Converting to ARGB32 lets pixel() give alpha along with colour, whatever format the PNG was
    // stored in.
    const QImage image = reference.convertToFormat(QImage::Format_ARGB32);
    // A size mismatch returns the default result: sameSize false and differing 0.
    if (image.width() != dib.width() || image.height() != dib.height())
        return result;
    result.sameSize = true;
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x) {
            const QRgb want = image.pixel(x, y);
            if (qAlpha(want) == 0)
                continue;
            const TColor got = dib.pixel(x, y);
            // The error is the largest difference in any one channel. For example, got (10,20,30)
            // and want (12,20,25) gives max(2,0,5) = 5.
            const int error = std::max({std::abs(redOf(got) - qRed(want)), std::abs(greenOf(got) - qGreen(want)),
                                        std::abs(blueOf(got) - qBlue(want))});
            if (error != 0) {
                ++result.differing;
                result.largestError = std::max(result.largestError, error);
            }
        }
    return result;
}

std::filesystem::path withSuffix(const std::filesystem::path& bmp, const std::string& suffix)
{
    auto path = bmp;
    // replace_extension swaps ".bmp" for the whole suffix, so "x.bmp" becomes "x.alt-b.png".
    path.replace_extension(suffix);
    return path;
}

// Files that load but whose reference shows something this reader does not reproduce, and why.
const std::map<std::string, std::string>& knownDifferences()
{
    // Built once. Keys are bare file names, matched against bmpPath.filename() in the test.
    static const std::map<std::string, std::string> known = {
        {"bmpsuite-q-rgb24prof2.bmp",
         "red and green are stored swapped and an embedded colour profile swaps them back; "
         "colour profiles are not applied"},
        {"bmpsuite-q-rgb32-111110.bmp",
         "its reference is the suite's 24-bit picture, and some 11-bit levels in the file are not the "
         "ones nearest to it: 128 pixels read one step off whichever way the levels are scaled"},
    };
    return known;
}

} // namespace

TEST(BmpCorpus, LoadedFilesMatchTheirReferencePngs)
{
    PALLORIN_REQUIRE_CORPUS();
    std::ostringstream report;
    for (const auto& entry : testing_paths::corpusEntries("bmp")) {
        // Entries expected to be rejected have nothing to compare.
        if (entry.expectation == "rejects")
            continue;
        const auto bmpPath = testing_paths::corpusDir() / entry.file;
        // The suite's preferred rendering first, then the others it accepts.
        std::vector<std::filesystem::path> references;
        for (const char* suffix : {".png", ".alt-b.png", ".alt-0.png", ".alt-e.png"})
            if (std::filesystem::exists(withSuffix(bmpPath, suffix)))
                references.push_back(withSuffix(bmpPath, suffix));
        // A file without any reference image is skipped without a message.
        if (references.empty())
            continue;
        SCOPED_TRACE(entry.file);

        Dib dib;
        try {
            dib = readBmp(testing_paths::readFile(bmpPath));
        } catch (const Exception& error) {
            // A load failure counts as a test failure only for entries marked "loads". Other
            // expectations let the file pass silently.
            if (entry.expectation == "loads")
                ADD_FAILURE() << "failed to load: " << error.Message();
            continue;
        }
        Comparison best;
        // -1 means no reference of the same size has been found. It stays -1 when every reference
        // differs in size, and that case is reported as "size differs".
        best.differing = -1;
        for (const auto& reference : references) {
            QImage image;
            ASSERT_TRUE(image.load(QString::fromStdString(reference.string()))) << reference;
            const Comparison c = compare(dib, image);
            // Among the references of the right size, the one with the fewest differing pixels
            // wins.
            if (c.sameSize && (best.differing < 0 || c.differing < best.differing))
                best = c;
        }
        const auto name = bmpPath.filename().string();
        const bool known = knownDifferences().count(name) != 0;
        if (best.differing == 0) {
            // A listed file that now matches fails the test, which keeps the known list accurate.
            EXPECT_FALSE(known) << "matches its reference now; drop it from the known differences";
        } else {
            report << name << ": " << (best.differing < 0 ? std::string("size differs")
                                                           : std::to_string(best.differing) + " pixels differ, by up to " +
                                                                 std::to_string(best.largestError))
                   << "\n";
            // Only unlisted differences fail. Listed ones appear in the report alone.
            if (!known)
                ADD_FAILURE() << "differs from its reference: " << best.differing << " pixels, by up to "
                              << best.largestError;
        }
    }
    // The report covers every differing file, known or not.
    std::cout << report.str();
}
