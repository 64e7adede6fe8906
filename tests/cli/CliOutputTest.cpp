// PNG output, sizes, standard streams, parallel batches and thumbnails of pallorin-cli.

#include "cli/Cli.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "tests/platform/graphics/TestPictures.h"
#include "tests/support/IcoBytes.h"
#include "tests/support/TestPaths.h"

#include "tests/cli/FolderTest.h"

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

using namespace test_pictures;
namespace fs = std::filesystem;

namespace {

// The exit status of one in-process run, with everything it wrote to its output and error streams.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Turns captured stream text into bytes so that it compares directly with the byte vectors that
// readFile returns.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Runs the command line in-process against string streams, so each test can check status, output
// and messages without starting a process; path, write and m_dir come from FolderTest.
class CliOutput : public FolderTest {
protected:
    // The input bytes become the standard input that runCli reads, and the callback records the
    // peak number of files converting at once.
    Outcome run(std::vector<std::string> args, const std::vector<std::uint8_t>& input = {})
    {
        std::ostringstream out, err;
        std::istringstream in(std::string(input.begin(), input.end()));
        CliEnvironment environment;
        environment.in = &in;
        // Called with the current count of files being converted; only the largest count seen is
        // kept.
        environment.runningChanged = [this](std::size_t running) {
            m_mostRunning = std::max(m_mostRunning.load(), running);
        };
        // Reset before each run so that m_mostRunning describes this run alone and not an earlier
        // one.
        m_mostRunning = 0;
        const int status = runCli(args, out, err, environment);
        return {status, out.str(), err.str()};
    }
    // The most files of a batch converted at once during the last run.
    std::atomic<std::size_t> m_mostRunning{0};
};

// An icon of two images: 16 x 16 red and 48 x 48 blue with a transparent (masked, black) left
// half.
std::vector<std::uint8_t> twoSizeIcon()
{
    ico_bytes::IcoFile icon;
    icon.add(ico_bytes::dibEntry(16, 16, 24, ico_bytes::solid(16, 16, 0xFF0000)));
    // A mask value of 1 marks a transparent pixel; rows are 48 wide, so row 2, column 5 sits at
    // index 2 * 48 + 5 = 101.
    std::vector<std::uint8_t> mask(48 * 48, 0);
    std::vector<std::uint32_t> colours = ico_bytes::solid(48, 48, 0x0000FF);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 24; ++x) {
            mask[std::size_t(y * 48 + x)] = 1;
            // Under the mask the colour is black, the usual icon convention for a fully
            // transparent pixel.
            colours[std::size_t(y * 48 + x)] = 0;
        }
    icon.add(ico_bytes::dibEntry(48, 48, 24, colours, mask));
    return icon.build();
}

// The first corpus file of the folder that must load.
std::string corpusFile(const std::string& folder)
{
    // Only entries whose expectation is "loads" qualify, and the first of them in listed order is
    // taken.
    for (const auto& entry : testing_paths::corpusEntries(folder))
        if (entry.expectation == "loads")
            return (testing_paths::corpusDir() / entry.file).string();
    // An empty path when the folder lists no file that loads.
    return {};
}

// Reads a BMP back through TBitmap into rows of colours, the reference that PNG pixels are
// compared against.
std::vector<std::vector<TColor>> pixelsOfFile(const std::string& bmp)
{
    TBitmap bitmap;
    bitmap.LoadFromFile(bmp);
    return pixelsOf(bitmap);
}

// Rows are built top to bottom and alpha is dropped, so the result compares with pixelsOfFile rows
// of the same picture.
std::vector<std::vector<TColor>> pixelsOf(const QImage& image)
{
    std::vector<std::vector<TColor>> rows;
    for (int y = 0; y < image.height(); ++y) {
        rows.emplace_back();
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            rows.back().push_back(rgbColor(qRed(c), qGreen(c), qBlue(c)));
        }
    }
    return rows;
}

// The colour type in a PNG's header: 2 for RGB, 3 for a palette, 6 for RGB with alpha.
int pngColourType(const std::string& file)
{
    // The colour type sits after the 8-byte signature, the IHDR length and type, width, height and
    // bit depth: 8 + 4 + 4 + 4 + 4 + 1 = 25; shorter files give -1.
    const auto bytes = testing_paths::readFile(file);
    return bytes.size() > 25 ? bytes[25] : -1;
}

// Sorted relative names, so two folders compare equal whatever order the directory iterator
// yields.
std::vector<std::string> filesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(CliOutput, PngHoldsExactlyTheBmpsPixels)
{
    const std::vector<std::vector<TColor>> rows = {{clRed, clWhite, clBlue}, {clWhite, clLime, clBlack}};
    const std::vector<TColor> table = {clRed, clWhite, clBlue, clLime, clBlack};
    struct Case {
        std::string name;
        std::string input;
        int colourType;
    };
    std::vector<Case> cases;
    for (const int bpp : {1, 4, 8, 16, 24, 32}) {
        // A 1-bit table holds two colours, so that depth gets a two-colour checkerboard instead of
        // the five-colour rows.
        const auto pixels = bpp == 1 ? std::vector<std::vector<TColor>>{{clRed, clBlue}, {clBlue, clRed}} : rows;
        const auto bitmap = makeBitmap(bpp, pixels, bpp == 1 ? std::vector<TColor>{clRed, clBlue} : table);
        const std::string name = std::to_string(bpp) + "bpp";
        // Up to 8 bits per pixel a palette PNG (type 3) is expected; 16, 24 and 32 bits give RGB
        // (type 2).
        cases.push_back({name, write(name + ".bmp", bitmap->SaveToBytes()), bpp <= 8 ? 3 : 2});
    }
    cases.push_back({"icon", write("icon.ico", twoSizeIcon()), 2});
    // Metafile cases need the external corpus and are skipped when its folder is not configured.
    if (!testing_paths::corpusDir().empty()) {
        cases.push_back({"emf", corpusFile("emf"), 2});
        cases.push_back({"wmf", corpusFile("wmf"), 2});
    }
    for (const Case& c : cases)
        for (const bool sized : {false, true}) {
            SCOPED_TRACE(c.name + (sized ? " at 7x5" : ""));
            // The inserts put "copy" first and the optional "--size 7x5" after it, ahead of the
            // caller's arguments.
            const auto copy = [&](std::vector<std::string> args) {
                if (sized)
                    args.insert(args.begin(), {"--size", "7x5"});
                args.insert(args.begin(), "copy");
                return run(args).status;
            };
            // The BMP written with the same arguments is the reference both PNGs must match pixel
            // for pixel.
            ASSERT_EQ(copy({c.input, path("out.bmp")}), 0);
            // By the name in any letter case, and by --format whatever the name.
            ASSERT_EQ(copy({c.input, path("out.PNG")}), 0);
            // The .bmp name is ignored here: --format png decides the output kind.
            ASSERT_EQ(copy({"--format", "png", c.input, path("png.bmp")}), 0);
            for (const char* png : {"out.PNG", "png.bmp"}) {
                const QImage image(QString::fromStdString(path(png)), "png");
                ASSERT_FALSE(image.isNull()) << png;
                // A scaled bitmap is true colour.
                EXPECT_EQ(pngColourType(path(png)), sized ? 2 : c.colourType);
                EXPECT_FALSE(image.hasAlphaChannel());
                EXPECT_EQ(pixelsOf(image), pixelsOfFile(path("out.bmp")));
                // Unsized runs compare the size with itself; their size is covered by the pixel
                // comparison with the BMP.
                EXPECT_EQ(image.size(), sized ? QSize(7, 5) : image.size());
            }
        }
}

TEST_F(CliOutput, SizesDrawEachKindAsItShouldBeSeen)
{
    const std::string icon = write("two.ico", twoSizeIcon());
    // Black and white side by side: scaled smoothly, the middle turns gray.
    const std::string bitmap = write("bw.bmp", makeBitmap(24, {{clBlack, clWhite}})->SaveToBytes());
    // Each case gives a --size argument, the expected output size, and one probe pixel with the
    // colour it must have.
    const struct {
        std::string input;
        std::string size;
        QSize expected;
        QPoint probe;
        QRgb colour;
    } cases[] = {
        {icon, "16x16", {16, 16}, {8, 8}, qRgb(255, 0, 0)},   // the 16 x 16 image
        {icon, "48x", {48, 48}, {40, 8}, qRgb(0, 0, 255)},    // the 48 x 48 image, its mask kept
        {icon, "x48", {48, 48}, {8, 8}, qRgb(128, 0, 128)},   // transparent: purple
        {icon, "24x12", {24, 12}, {20, 6}, qRgb(0, 0, 255)},  // the larger image scaled down
        {bitmap, "2x1", {2, 1}, {1, 0}, qRgb(255, 255, 255)}, // its own size: unchanged
        {bitmap, "x3", {6, 3}, {0, 1}, qRgb(0, 0, 0)},
    };
    // A width or height alone keeps the aspect: "x3" on the 2 x 1 bitmap gives 3 / 1 * 2 = 6 wide,
    // while "24x12" sets both sides.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " " + c.size);
        const Outcome result = run({"copy", "--size", c.size, c.input, path("out.png")});
        ASSERT_EQ(result.status, 0) << result.err;
        const QImage image(QString::fromStdString(path("out.png")));
        EXPECT_EQ(image.size(), c.expected);
        EXPECT_EQ(image.pixel(c.probe) & 0xFFFFFF, c.colour & 0xFFFFFF);
    }
    // The last case's output is still in place: the 6 x 3 black-and-white bitmap, whose pixel at
    // (2, 1) lies on the boundary.
    const QImage scaled(QString::fromStdString(path("out.png")));
    const int middle = qRed(scaled.pixel(2, 1));
    EXPECT_GT(middle, 0);
    EXPECT_LT(middle, 255);

    // Gray and mask work on the sized picture.
    ASSERT_EQ(run({"mask", "--size", "48x48", icon, path("mask.bmp")}).status, 0);
    const auto mask = pixelsOfFile(path("mask.bmp"));
    EXPECT_EQ(mask[10][10], clWhite);
    EXPECT_EQ(mask[10][40], clBlack);
    ASSERT_EQ(run({"gray", "--size", "48x48", icon, path("gray.bmp")}).status, 0);
    // Blue (0, 0, 255) turns gray as (0 + 0 + 255) / 3 = 85, while the masked half keeps the
    // purple shown for transparency.
    EXPECT_EQ(pixelsOfFile(path("gray.bmp"))[10][40], rgbColor(85, 85, 85));
    EXPECT_EQ(pixelsOfFile(path("gray.bmp"))[10][10], clPurple);

    if (!testing_paths::corpusDir().empty()) {
        // A metafile is played at the size asked for, not scaled from its own.
        const std::string emf = corpusFile("emf");
        // Only the height is given, so the played height must be exactly 300.
        ASSERT_EQ(run({"copy", "--size", "x300", emf, path("emf.bmp")}).status, 0);
        TBitmap played;
        played.LoadFromFile(path("emf.bmp"));
        EXPECT_EQ(played.Height(), 300);
    }
}

TEST_F(CliOutput, SizesBeyondTheLimitsAreRefusedBeforeDrawing)
{
    // One pixel wide and a thousand high: 16384 wide would need 16384000 rows.
    const std::string tall = write("tall.bmp", makeBitmap(24, std::vector<std::vector<TColor>>(1000, {clRed}))->SaveToBytes());
    // The height follows the aspect: 1000 * 16384 / 1 = 16384000 rows, so the run fails with
    // status 1 and writes no file.
    const Outcome giant = run({"copy", "--size", "16384x", tall, path("out.png")});
    EXPECT_EQ(giant.status, 1);
    EXPECT_EQ(giant.err, "pallorin-cli: " + tall +
                             ": Picture size 16384 x 16384000 is too large: at most 16384 pixels a side and "
                             "160000000 in all.\n");
    EXPECT_FALSE(fs::exists(path("out.png")));

    // Each malformed size is a usage error, status 2 with one line: zero sides, no number, no
    // separator, a side above 16384, signs, 16384 * 16384 = 268435456 pixels over the total, or
    // extra parts.
    for (const char* size : {"0x10", "x", "10", "16385x", "x-3", "+5x", "16384x16384", "5x5x5", "10y10"}) {
        const Outcome usage = run({"copy", "--size", size, tall, path("out.png")});
        EXPECT_EQ(usage.status, 2) << size;
        EXPECT_EQ(std::count(usage.err.begin(), usage.err.end(), '\n'), 1) << size;
    }
    // Option combinations the command refuses before reading any picture, each a usage error with
    // status 2.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"copy", "--alpha", tall, path("out.bmp")},
             {"copy", "--alpha", "--format", "bmp", tall, path("out.png")},
             {"copy", "--format", "gif", tall, path("out.png")},
             {"copy", "--jobs", "0", "--output-dir", path("d"), tall},
             {"copy", "--output-dir", path("d"), "-"},
             {"info", "-", "-"},
             {"thumbnail", "-s", "0", tall, path("t.png")},
             {"thumbnail", "--alpha", tall, path("t.png")},
             {"thumbnail", tall},
         }) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(run(args).status, 2);
    }
}

TEST_F(CliOutput, AlphaClearsExactlyWhatTheMaskMarks)
{
    std::vector<std::string> inputs = {write("two.ico", twoSizeIcon())};
    if (!testing_paths::corpusDir().empty())
        inputs.push_back(corpusFile("wmf"));
    for (const std::string& input : inputs)
        for (const char* command : {"copy", "gray"}) {
            SCOPED_TRACE(input + " " + command);
            // The same input at the same size three ways: with alpha as PNG, plain as BMP, and as
            // a mask, so the three compare pixel for pixel.
            ASSERT_EQ(run({command, "--size", "48x", "--alpha", input, path("alpha.png")}).status, 0);
            ASSERT_EQ(run({command, "--size", "48x", input, path("plain.bmp")}).status, 0);
            ASSERT_EQ(run({"mask", "--size", "48x", input, path("mask.bmp")}).status, 0);
            const QImage alpha(QString::fromStdString(path("alpha.png")));
            // Type 6 is RGB with alpha, the only PNG kind that can hold cleared pixels.
            EXPECT_EQ(pngColourType(path("alpha.png")), 6);
            const auto plain = pixelsOfFile(path("plain.bmp"));
            const auto mask = pixelsOfFile(path("mask.bmp"));
            int cleared = 0;
            for (int y = 0; y < alpha.height(); ++y)
                for (int x = 0; x < alpha.width(); ++x) {
                    const QRgb pixel = alpha.pixel(x, y);
                    // A white mask pixel must be fully transparent; every other pixel is opaque
                    // and keeps the plain output's colour.
                    const bool transparent = mask[std::size_t(y)][std::size_t(x)] == clWhite;
                    ASSERT_EQ(qAlpha(pixel), transparent ? 0 : 255) << x << "," << y;
                    cleared += transparent;
                    if (!transparent)
                        ASSERT_EQ(rgbColor(qRed(pixel), qGreen(pixel), qBlue(pixel)),
                                  plain[std::size_t(y)][std::size_t(x)]);
                }
            // At least one cleared pixel, so the per-pixel checks cannot pass on an opaque
            // picture.
            EXPECT_GT(cleared, 0);
        }
}

TEST_F(CliOutput, StandardStreamsCarryPicturesJudgedByContent)
{
    std::vector<std::pair<std::string, std::string>> inputs = {
        {"bmp", write("photo.bmp", makeBitmap(8, {{clRed, clBlue}}, {clRed, clBlue})->SaveToBytes())},
        {"ico", write("two.ico", twoSizeIcon())},
    };
    if (!testing_paths::corpusDir().empty()) {
        inputs.emplace_back("emf", corpusFile("emf"));
        inputs.emplace_back("wmf", corpusFile("wmf"));
    }
    for (const auto& [kind, file] : inputs) {
        SCOPED_TRACE(kind);
        const auto bytes = testing_paths::readFile(file);
        // Converted by name to BMP and PNG, these files are the references for the stream runs
        // below.
        ASSERT_EQ(run({"copy", file, path("named.bmp")}).status, 0);
        ASSERT_EQ(run({"copy", file, path("named.png")}).status, 0);
        // A "-" input comes from standard input without a name, so the kind must be judged from
        // the bytes; nothing may go to standard output.
        const Outcome fromStdin = run({"copy", "-", path("stdin.bmp")}, bytes);
        EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
        EXPECT_EQ(fromStdin.out, "");
        EXPECT_EQ(testing_paths::readFile(path("stdin.bmp")), testing_paths::readFile(path("named.bmp")));
        // A "-" output sends the BMP bytes to standard output and leaves the error stream empty.
        const Outcome bmpOut = run({"copy", "-", "-"}, bytes);
        EXPECT_EQ(bytesOf(bmpOut.out), testing_paths::readFile(path("named.bmp")));
        EXPECT_EQ(bmpOut.err, "");
        // With no file name to go by, --format png sets the kind written to standard output.
        const Outcome pngOut = run({"copy", "--format", "png", file, "-"});
        EXPECT_EQ(bytesOf(pngOut.out), testing_paths::readFile(path("named.png")));
        const Outcome info = run({"info", "-"}, bytes);
        EXPECT_EQ(info.out.substr(0, 2), "-\t");
    }
    // An empty stream, another format's header and zeros are all refused with the same message,
    // status 1 and no output.
    for (const std::string& junk : {std::string(), std::string("GIF89a and more"), std::string(200, '\0')}) {
        const Outcome unknown = run({"copy", "-", "-"}, bytesOf(junk));
        EXPECT_EQ(unknown.status, 1);
        EXPECT_EQ(unknown.out, "");
        EXPECT_EQ(unknown.err, "pallorin-cli: -: Unknown picture file extension (.)\n");
    }
    // A recognised kind whose content is damaged: its reader's message, nothing on the output.
    const Outcome damaged = run({"copy", "-", "-"}, bytesOf("BM and nothing more"));
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.out, "");
}

TEST_F(CliOutput, ParallelBatchesWriteWhatOneAtATimeWrites)
{
    std::vector<std::string> inputs;
    if (!testing_paths::corpusDir().empty())
        for (const char* folder : {"emf", "wmf", "ico", "bmp"}) {
            // Entries marked "either" are skipped and do not count, so up to six definite entries
            // are taken from each folder.
            int taken = 0;
            for (const auto& entry : testing_paths::corpusEntries(folder))
                if (entry.expectation != "either" && taken++ < 6)
                    inputs.push_back((testing_paths::corpusDir() / entry.file).string());
        }
    // Two inputs that share an output: the later one is refused, whatever the order they finish in.
    inputs.push_back(write("a/same.bmp", makeBitmap(24, {{clRed}})->SaveToBytes()));
    // A missing file and an unreadable metafile give the same errors whether files run one at a
    // time or four at once.
    inputs.push_back(path("missing.emf"));
    inputs.push_back(write("b/same.ico", twoSizeIcon()));
    inputs.push_back(write("junk.wmf", std::vector<std::uint8_t>(40, 'x')));

    // Both write into the same folder, so that the messages naming it compare.
    std::vector<std::string> base = {"gray", "--size", "40x", "--format", "png", "--output-dir", path("out")};
    auto one = base;
    one.insert(one.end(), {"--jobs", "1"});
    one.insert(one.end(), inputs.begin(), inputs.end());
    auto many = base;
    many.insert(many.end(), {"--jobs", "4"});
    many.insert(many.end(), inputs.begin(), inputs.end());

    // With one job the peak concurrency must be exactly one.
    const Outcome sequential = run(one);
    EXPECT_EQ(m_mostRunning, 1u);
    // Moving the first run's results aside lets the second write into a folder of the same path,
    // so messages naming it match exactly.
    fs::rename(path("out"), path("one"));
    const Outcome parallel = run(many);
    EXPECT_EQ(parallel.status, sequential.status);
    EXPECT_EQ(parallel.err, sequential.err);
    EXPECT_NE(parallel.err.find("missing.emf"), std::string::npos);
    // Messages come in input order even in parallel: missing.emf precedes the junk metafile's
    // error listed after it.
    EXPECT_LT(parallel.err.find("missing.emf"), parallel.err.find("Metafile is not valid"));
    // a/same.bmp and b/same.ico both map to out/same.png; the earlier input keeps it and the later
    // is refused.
    EXPECT_NE(parallel.err.find("pallorin-cli: " + path("b/same.ico") + ": Not converted: " + path("a/same.bmp") +
                                " already writes " + path("out/same.png") + ".\n"),
              std::string::npos)
        << parallel.err;
    ASSERT_EQ(filesIn(path("one")), filesIn(path("out")));
    for (const std::string& name : filesIn(path("one")))
        EXPECT_EQ(testing_paths::readFile(path("one/" + name)), testing_paths::readFile(path("out/" + name))) << name;
    const QImage same(QString::fromStdString(path("out/same.png")));
    // The centre matches the corner, which the icon with its masked left half would not give.
    EXPECT_EQ(pixelsOf(same)[20][20], pixelsOf(same)[0][0]); // the one-colour bitmap, not the half-masked icon
}

TEST_F(CliOutput, PicturesInFlightStayWithinTheMemoryBudget)
{
    // Each is played at 100 x 100 pixels, which the header gives before drawing: about 60 kB a
    // picture as a BMP output is estimated.
    std::vector<std::string> inputs;
    // Six identical inputs, so every output must equal the first one written.
    for (int i = 0; i < 6; ++i)
        inputs.push_back(write("in/" + std::to_string(i) + ".bmp", makeBitmap(24, {{clRed, clLime}, {clBlue, clWhite}})->SaveToBytes()));
    const struct {
        const char* budget;
        std::size_t mostRunning;
    } cases[] = {
        {"1", 1},      // every picture is larger than the budget: each runs alone
        {"130K", 2},   // two fit, three do not
        {"100G", 4},   // no limit below the jobs
    };
    std::vector<std::uint8_t> first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        const std::string dir = path(std::string("out-") + c.budget);
        std::vector<std::string> args = {"copy", "--size", "100x100", "--jobs", "4", "--memory", c.budget, "--output-dir", dir};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const Outcome result = run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_LE(m_mostRunning, c.mostRunning);
        EXPECT_GE(m_mostRunning, 1u);
        // Outputs are also compared across budgets: first holds the bytes of the first file
        // written.
        for (int i = 0; i < 6; ++i) {
            const auto bytes = testing_paths::readFile(dir + "/" + std::to_string(i) + ".bmp");
            if (first.empty())
                first = bytes;
            EXPECT_EQ(bytes, first) << i;
        }
    }
    // Zero, an unknown unit, a negative value, a unit alone, a fraction and an overflowing amount
    // are usage errors.
    for (const char* wrong : {"0", "12T", "-1G", "G", "1.5G", "99999999999G"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(run({"copy", "--memory", wrong, "--output-dir", path("x"), inputs[0]}).status, 2);
    }
}

TEST_F(CliOutput, ThumbnailsFitTheSquareAndShowWhatIsUndrawnAsTransparent)
{
    // 300 x 100 in a 128 square gives 128 x 128 * 100 / 300 = 42.67, rounded to 43; at 64 it gives
    // 21.33, rounded to 21.
    const std::string wide = write("wide.bmp", makeBitmap(24, std::vector<std::vector<TColor>>(100, std::vector<TColor>(300, clRed)))->SaveToBytes());
    const std::string small = write("small.bmp", makeBitmap(24, {{clRed, clBlue}})->SaveToBytes());
    // Named as nothing in particular, as a file manager may hand it over.
    const std::string icon = write("icon-without-extension", twoSizeIcon());
    const struct {
        std::vector<std::string> args;
        QSize expected;
    } cases[] = {
        {{"thumbnail", wide, path("t.png")}, {128, 43}},
        {{"thumbnail", "-s", "64", wide, path("t.png")}, {64, 21}},
        {{"thumbnail", "-s", "64", small, path("t.png")}, {2, 1}}, // never enlarged
        {{"thumbnail", "--size=256", icon, path("t.png")}, {256, 256}},
        {{"thumbnail", "-s", "48", "file://" + icon, path("t.png")}, {48, 48}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome result = run(c.args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const QImage image(QString::fromStdString(path("t.png")));
        EXPECT_EQ(image.size(), c.expected);
    }
    // The icon's masked half is transparent, the rest opaque blue.
    const QImage thumb(QString::fromStdString(path("t.png")));
    EXPECT_EQ(qAlpha(thumb.pixel(5, 5)), 0);
    EXPECT_EQ(thumb.pixel(40, 5), qRgb(0, 0, 255));

    if (!testing_paths::corpusDir().empty()) {
        const std::string wmf = corpusFile("wmf");
        ASSERT_EQ(run({"thumbnail", wmf, path("w.png")}).status, 0);
        const QImage image(QString::fromStdString(path("w.png")));
        EXPECT_EQ(std::max(image.width(), image.height()), 128);
        // Drawn as image viewers draw it: a Windows metafile without the placeable header too,
        // which copy refuses; its window records say 8192 x 608.
        const std::string plain = (testing_paths::corpusDir() / "wmf/libwmf-p0000016.wmf").string();
        if (fs::exists(plain)) {
            ASSERT_EQ(run({"thumbnail", plain, path("p.png")}).status, 0);
            // The window of 8192 x 608 scaled to 128 wide is 608 * 128 / 8192 = 9.5 rows high,
            // giving 10.
            EXPECT_EQ(QImage(QString::fromStdString(path("p.png"))).size(), QSize(128, 10));
            EXPECT_EQ(run({"copy", plain, path("p.bmp")}).status, 1);
        }
    }

    // A file manager that made the output file and keeps it open reads the thumbnail through its
    // own descriptor: the same file is written, not one renamed over it.
    {
        // The file holds 5000 bytes and is opened before the run; what the open stream reads
        // afterwards must be the new thumbnail and nothing of the old content.
        const std::string held = write("held.png", std::vector<std::uint8_t>(5000, 'z'));
        std::ifstream reader(held, std::ios::binary);
        const Outcome result = run({"thumbnail", icon, held});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<std::uint8_t> read{std::istreambuf_iterator<char>(reader), {}};
        EXPECT_EQ(read, testing_paths::readFile(held));
        EXPECT_EQ(QImage::fromData(read.data(), int(read.size())).size(), QSize(128, 128));
        // A leading dot would mean a temporary file left next to the output.
        for (const std::string& name : filesIn(m_dir))
            EXPECT_NE(name[0], '.') << name; // no temporary file beside it
    }

    // Outputs that cannot take the thumbnail fail at once: nothing waits for a reader or is left.
    ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
    fs::create_directories(path("folder.png"));
    for (const std::string& output : {path("pipe.png"), path("folder.png"), path("missing/t.png")}) {
        SCOPED_TRACE(output);
        const Outcome result = run({"thumbnail", icon, output});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "pallorin-cli: " + icon + ": Cannot create file " + output + ".\n");
    }
    // The FIFO is left as it was, and the missing folder is not created.
    EXPECT_TRUE(fs::is_fifo(path("pipe.png")));
    EXPECT_FALSE(fs::exists(path("missing")));

    // A failure: one line, non-zero, and no output file.
    std::vector<std::string> failing = {path("missing.emf"), write("junk", std::vector<std::uint8_t>(300, 'x')),
                                        write("empty.bmp", {}), write("bad.emf", std::vector<std::uint8_t>(300, 'x'))};
    if (!testing_paths::corpusDir().empty()) {
        // Cut after its first records: a valid file that draws nothing, which would be a blank tile.
        auto cut = testing_paths::readFile(corpusFile("wmf"));
        // The first 400 bytes keep the header and a few records, so the file reads but draws
        // nothing.
        cut.resize(std::min<std::size_t>(cut.size(), 400));
        failing.push_back(write("cut.wmf", cut));
        EXPECT_EQ(run({"thumbnail", failing.back(), path("fail.png")}).err,
                  "pallorin-cli: " + failing.back() + ": The picture draws nothing.\n");
    }
    // Every failure gives a nonzero status, exactly one message line and no output file.
    for (const std::string& input : failing) {
        SCOPED_TRACE(input);
        const Outcome result = run({"thumbnail", input, path("fail.png")});
        EXPECT_NE(result.status, 0);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(fs::exists(path("fail.png")));
    }
}
