#include "cli/Cli.h"
#include "cli/core/PlainCli.h"
#include "platform/formats/BmpWriter.h"
#include "platform/graphics/TBitmap.h"
#include "tests/platform/graphics/NonRegularFiles.h"
#include "tests/platform/graphics/TestPictures.h"
#include "tests/support/TestPaths.h"

#include "tests/cli/FolderTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace test_pictures;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
    std::vector<std::uint8_t> written;
    bool operator==(const Outcome&) const = default;
};

// The conversion of bitmaps without Qt is checked against the program that draws through the
// window's own classes: the same file, the same messages, the same status.
class PlainCli : public FolderTest {
protected:
    // Runs the arguments both ways; the last one names the output, which is removed after.
    std::pair<Outcome, Outcome> both(const std::vector<std::string>& args)
    {
        const auto once = [&](bool plain) {
            std::ostringstream out, err;
            Outcome outcome;
            if (plain) {
                const auto status = runWithoutDrawing(args, out, err);
                EXPECT_TRUE(status.has_value());
                outcome.status = status.value_or(-1);
            } else {
                outcome.status = runCli(args, out, err);
            }
            outcome.out = out.str();
            outcome.err = err.str();
            if (fs::exists(args.back()))
                outcome.written = read(args.back());
            fs::remove(args.back());
            return outcome;
        };
        return {once(true), once(false)};
    }
};

} // namespace

TEST_F(PlainCli, BitmapsComeOutAsTheDrawingProgramWritesThem)
{
    Dib bitfields = makeDib(32, {{clRed, clLime}, {clBlue, clRed}});
    bitfields.setBitfields(0x000000FF, 0x0000FF00, 0x00FF0000);
    Dib topDown = makeDib(24, {{clRed, clWhite}, {clWhite, clBlack}});
    topDown.setTopDown(true);
    std::vector<std::pair<std::string, Dib>> pictures = {
        {"1.bmp", makeDib(1, {{clBlack, clWhite, clWhite}, {clWhite, clBlack, clBlack}})},
        {"4.bmp", makeDib(4, {{clRed, clNavy, clYellow}, {clGray, clRed, clTeal}}, {clRed, clNavy, clYellow, clGray, clTeal})},
        {"8.bmp", makeDib(8, {{clRed, clWhite, clBlue}, {clWhite, clLime, clBlack}},
                          {clRed, clWhite, clBlue, clLime, clBlack, rgbColor(85, 85, 85), rgbColor(190, 190, 190)})},
        {"16.bmp", makeDib(16, {{rgbColor(200, 40, 8), clWhite}, {clBlue, rgbColor(200, 40, 8)}})},
        {"24.bmp", makeDib(24, {{rgbColor(10, 200, 30), clWhite, clMaroon}, {clWhite, clOlive, rgbColor(10, 200, 30)}})},
        {"32.bmp", makeDib(32, {{clFuchsia, clWhite}, {clGray, clAqua}})},
        {"32-masks.bmp", bitfields},
        {"top-down.BMP", topDown},
        {"empty.bmp", Dib()},
    };
    std::vector<std::string> inputs;
    for (const auto& [name, dib] : pictures)
        inputs.push_back(write(name, name == "empty.bmp" ? std::vector<std::uint8_t>{} : writeBmp(dib)));
    // Real files: every depth, compression and header the corpus holds, the broken ones too.
    for (const auto& entry : testing_paths::corpusEntries("bmp"))
        inputs.push_back((testing_paths::corpusDir() / entry.file).string());

    for (const std::string& input : inputs)
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"gray"}, {"gray", "--brightness", "-40"}, {"gray", "--brightness=90"}, {"copy"},
              {"mask"}}) {
            std::vector<std::string> args = command;
            args.push_back(input);
            args.push_back(path("out.bmp"));
            SCOPED_TRACE(testing::PrintToString(args));
            const auto [plain, drawn] = both(args);
            EXPECT_EQ(plain, drawn) << plain.err << " / " << drawn.err;
        }
}

TEST_F(PlainCli, FailuresReadAsTheDrawingProgramReportsThem)
{
    const std::string good = write("good.bmp", writeBmp(makeDib(24, {{clRed}})));
    std::vector<std::vector<std::string>> cases = {
        {"gray", path("missing.bmp"), path("out.bmp")},
        {"copy", write("junk.bmp", std::vector<std::uint8_t>(30, 'x')), path("out.bmp")},
        {"mask", write("short.bmp", {'B', 'M', 0x40, 0, 0, 0}), path("out.bmp")},
        {"copy", good, path("none/out.bmp")},
    };
    for (const special_files::SpecialFile& file : special_files::makeSpecialFiles(m_dir))
        if (file.path.ends_with(".bmp"))
            cases.push_back({"gray", file.path, path("out.bmp")});
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto [plain, drawn] = both(args);
        EXPECT_EQ(plain.status, 1);
        EXPECT_EQ(plain, drawn);
    }
}

TEST(PlainCliRouting, OnlyOneBitmapIntoABitmapRunsWithoutDrawing)
{
    // Each runs through the drawing program (nothing is read, as the files do not exist).
    const std::vector<std::vector<std::string>> drawn = {
        {"gray", "a.ico", "b.bmp"},
        {"copy", "a.emf", "b.bmp"},
        {"copy", "a.wmf", "b.bmp"},
        {"gray", "a", "b.bmp"},
        {"gray", "-", "b.bmp"},
        {"gray", "a.bmp", "b.png"},
        {"gray", "--format", "png", "a.bmp", "b.bmp"},
        {"copy", "--alpha", "a.bmp", "b.png"},
        {"copy", "--size", "10x", "a.bmp", "b.bmp"},
        {"mask", "--output-dir", "out", "a.bmp"},
        {"info", "a.bmp"},
        {"thumbnail", "a.bmp", "b.png"},
    };
    for (const auto& args : drawn) {
        std::ostringstream out, err;
        EXPECT_FALSE(runWithoutDrawing(args, out, err).has_value()) << testing::PrintToString(args);
        EXPECT_EQ(out.str() + err.str(), "");
    }
    // Help, version and wrong usage are answered at once, as the drawing program answers them.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"--version"}, {"blur", "a.bmp", "b.bmp"}, {"gray", "a.bmp"}, {"info"}}) {
        std::ostringstream plainOut, plainErr, drawnOut, drawnErr;
        const auto status = runWithoutDrawing(args, plainOut, plainErr);
        ASSERT_TRUE(status.has_value()) << testing::PrintToString(args);
        EXPECT_EQ(*status, runCli(args, drawnOut, drawnErr));
        EXPECT_EQ(plainOut.str(), drawnOut.str());
        EXPECT_EQ(plainErr.str(), drawnErr.str());
    }
}
