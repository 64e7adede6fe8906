#include "cli/Cli.h"
#include "imaging/Grayscale.h"
#include "platform/base/ErrorText.h"
#include "platform/base/Messages.h"
#include "platform/graphics/TBitmap.h"
#include "tests/platform/graphics/NonRegularFiles.h"
#include "tests/platform/graphics/TestPictures.h"

#include "tests/cli/FolderTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace test_pictures;
namespace fs = std::filesystem;

namespace {

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

class Cli : public FolderTest {
protected:
    CliRun run(std::vector<std::string> args, bool terminal = false)
    {
        std::ostringstream out, err;
        CliEnvironment environment;
        environment.errIsTerminal = terminal;
        const int status = runCli(args, out, err, environment);
        return {status, out.str(), err.str()};
    }
};

std::unique_ptr<TBitmap> photo()
{
    return makeBitmap(8, {{clRed, clWhite, clBlue}, {clWhite, clLime, clBlack}},
                      {clRed, clWhite, clBlue, clLime, clBlack, rgbColor(85, 85, 85), rgbColor(190, 190, 190)});
}

} // namespace

TEST(DisplayMessage, AddsAFullStopAfterCharactersAboveIt)
{
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Stream read error", "Stream read error."}, {"Unknown picture file extension (.jpg)", "Unknown picture file extension (.jpg)"},
        {"Done.", "Done."},   {"Ready!", "Ready!"},  {"Why?", "Why?."},  {"Size 12", "Size 12."},
        {"trailing ", "trailing "}, {"", ""},        {"dash-", "dash-"},  {"caf\xc3\xa9", "caf\xc3\xa9."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(displayMessage(c.message), c.shown) << c.message;
}

TEST_F(Cli, CommandsWriteWhatTheWindowsRoutinesProduce)
{
    auto source = photo();
    const std::string input = write("photo.bmp", source->SaveToBytes());

    TBitmap gray;
    GrayScale(source.get(), &gray, -40);
    TBitmap mask;
    mask.Assign(source.get());
    mask.Mask(mask.TransparentColor());

    const struct {
        std::vector<std::string> args;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {{"gray", "--brightness", "-40", input, path("gray.bmp")}, gray.SaveToBytes()},
        {{"gray", input, "--brightness=-40", path("gray2.bmp")}, gray.SaveToBytes()},
        {{"copy", input, path("copy.bmp")}, source->SaveToBytes()},
        {{"mask", input, path("mask.bmp")}, mask.SaveToBytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const CliRun result = run(c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read(fs::path(c.args.back()).filename()), c.expected);
    }
}

TEST_F(Cli, AnEmptyBitmapGivesAZeroByteOutput)
{
    const std::string input = write("empty.bmp", {});
    for (const char* command : {"gray", "copy", "mask"}) {
        EXPECT_EQ(run({command, input, path(std::string(command) + ".bmp")}).status, 0);
        EXPECT_EQ(fs::file_size(path(std::string(command) + ".bmp")), 0u) << command;
    }
}

TEST_F(Cli, WrongUsageExitsWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"blur", "a.bmp", "b.bmp"},
        {"gray", "a.bmp"},
        {"gray", "a.bmp", "b.bmp", "c.bmp"},
        {"gray", "--brightness", "128", "a.bmp", "b.bmp"},
        {"gray", "--brightness", "-128", "a.bmp", "b.bmp"},
        {"gray", "--brightness", "ten", "a.bmp", "b.bmp"},
        {"gray", "a.bmp", "b.bmp", "--brightness"},
        {"copy", "--brightness", "3", "a.bmp", "b.bmp"},
        {"info"},
        {"info", "--output-dir", "x", "a.bmp"},
        {"mask", "--output-dir", "x"},
        {"copy", "--verbose", "a.bmp", "b.bmp"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const CliRun result = run(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("pallorin-cli: ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    }
}

TEST_F(Cli, HelpAndVersion)
{
    for (const char* flag : {"--help", "-h"}) {
        const CliRun help = run({"gray", flag});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("Usage: pallorin-cli"), std::string::npos);
    }
    const CliRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("pallorin-cli ", 0), 0u);
}

TEST_F(Cli, FailuresAreOneLineAsTheErrorBoxShowsThem)
{
    const std::string missing = path("missing.bmp");
    const std::string junk = write("junk.bmp", std::vector<std::uint8_t>(30, 'x'));
    const struct {
        std::string input;
        std::string line;
    } cases[] = {
        {missing, "pallorin-cli: " + missing + ": Cannot open file " + missing + ".\n"},
        {path("photo.jpg"), "pallorin-cli: " + path("photo.jpg") + ": Unknown picture file extension (.jpg)\n"},
        {junk, "pallorin-cli: " + junk + ": Bitmap image is not valid.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const CliRun result = run({"gray", c.input, path("out.bmp")});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.line);
        EXPECT_FALSE(fs::exists(path("out.bmp")));
    }
    const std::string ok = write("ok.bmp", photo()->SaveToBytes());
    const CliRun unwritable = run({"copy", ok, path("none/out.bmp")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err, "pallorin-cli: " + ok + ": Cannot create file " + path("none/out.bmp") + ".\n");
}

TEST_F(Cli, InputsThatAreNoFilesOrChangeWhileReadFailAtOnce)
{
    for (const special_files::SpecialFile& file : special_files::makeSpecialFiles(m_dir))
        for (const char* command : {"info", "gray"}) {
            SCOPED_TRACE(file.what + " " + command);
            const CliRun result = std::string(command) == "info" ? run({command, file.path})
                                                                 : run({command, file.path, path("out.bmp")});
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "pallorin-cli: " + file.path + ": Cannot open file " + file.path + ".\n");
        }
    for (const special_files::Change& change : special_files::changesWhileReading()) {
        SCOPED_TRACE(change.what);
        const std::string input = write("photo.bmp", photo()->SaveToBytes());
        special_files::ChangeBeforeRead hook(change.apply, input);
        const CliRun result = run({"copy", input, path("out.bmp")});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "pallorin-cli: " + input + ": Stream read error.\n");
        EXPECT_FALSE(fs::exists(path("out.bmp")));
    }
}

TEST_F(Cli, AnOutputFolderTakesManyInputsAndGoesOnPastFailures)
{
    const std::string first = write("first.bmp", photo()->SaveToBytes());
    const std::string second = write("second.BMP", photo()->SaveToBytes());
    const std::string dir = path("out/nested");
    const CliRun result = run({"mask", "--output-dir", dir, first, path("missing.bmp"), second});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pallorin-cli: " + path("missing.bmp") + ": Cannot open file " + path("missing.bmp") + ".\n");
    EXPECT_TRUE(fs::exists(dir + "/first.bmp"));
    EXPECT_TRUE(fs::exists(dir + "/second.bmp"));
    EXPECT_FALSE(fs::exists(dir + "/missing.bmp"));

    EXPECT_EQ(run({"copy", "--output-dir", dir, first}).status, 0);
}

TEST_F(Cli, AnInputWhoseOutputAnEarlierOneWritesIsRefusedBeforeAnythingRuns)
{
    const auto red = makeBitmap(24, {{clRed}})->SaveToBytes();
    const auto blue = makeBitmap(24, {{clBlue}})->SaveToBytes();
    const struct {
        const char* what;
        std::vector<std::string> inputs; // written when named *.bmp, the first red, the rest blue
        std::size_t refused;             // the input that is refused; the first writes the output
    } cases[] = {
        {"same stem, other extension", {"x.bmp", "x.BMP"}, 1},
        {"same name in two folders", {"a/x.bmp", "b/x.bmp"}, 1},
        {"the same file twice", {"x.bmp", "x.bmp"}, 1},
        {"an unrelated file between", {"a/x.bmp", "y.bmp", "b/x.bmp"}, 2},
        {"the earlier one fails", {"missing/x.bmp", "b/x.bmp"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_dir);
        std::vector<std::string> args = {"copy", "--jobs", "3", "--output-dir", path("out")};
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            fs::create_directories(fs::path(path(c.inputs[i])).parent_path());
            if (c.inputs[i].rfind("missing", 0) != 0 && !fs::exists(path(c.inputs[i])))
                write(c.inputs[i], i == 0 ? red : blue);
            args.push_back(path(c.inputs[i]));
        }
        const CliRun result = run(args);
        EXPECT_EQ(result.status, 1);
        const std::string refusal = "pallorin-cli: " + path(c.inputs[c.refused]) + ": Not converted: " +
                                    path(c.inputs[0]) + " already writes " + path("out/x.bmp") + ".\n";
        EXPECT_EQ(result.err.substr(result.err.size() - std::min(result.err.size(), refusal.size())), refusal)
            << result.err;
        if (fs::exists(path(c.inputs[0])))
            EXPECT_EQ(read("out/x.bmp"), red);
        else
            EXPECT_FALSE(fs::exists(path("out/x.bmp")));
    }
}

TEST_F(Cli, ProgressIsDrawnOnlyOnATerminalForSeveralInputs)
{
    const std::string a = write("a.bmp", photo()->SaveToBytes());
    const std::string b = write("b.bmp", photo()->SaveToBytes());
    const std::string dir = path("out");
    EXPECT_EQ(run({"gray", "--output-dir", dir, a, b}, false).err, "");
    EXPECT_EQ(run({"gray", "--output-dir", dir, a}, true).err, "");
    const CliRun shown = run({"gray", "--output-dir", dir, a, b}, true);
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.err.find("] 2/2"), std::string::npos);
    EXPECT_EQ(shown.err.substr(shown.err.size() - 4), "\r\033[K"); // cleared at the end
}

TEST_F(Cli, InfoListsOneTabSeparatedLinePerInput)
{
    const std::string bmp = write("photo.bmp", photo()->SaveToBytes());
    const std::string empty = write("empty.bmp", {});
    const CliRun result = run({"info", bmp, path("missing.bmp"), empty});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, bmp + "\tTBitmap\t3\t2\t8\n" + empty + "\tTBitmap\t0\t0\t-\n");
    EXPECT_EQ(result.err, "pallorin-cli: " + path("missing.bmp") + ": Cannot open file " + path("missing.bmp") + ".\n");
}
