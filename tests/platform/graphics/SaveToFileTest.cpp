/*
 * Checks how TBitmap::SaveToFile replaces a file on disk. A failed write must leave the old
 * contents and no stray file, and a replaced file keeps its mode bits. A new file follows the
 * umask, a symbolic link keeps pointing at the file it names, and files that cannot be created or
 * written are reported as EFCreateError. Each test works in its own scratch folder, created fresh
 * by SetUp and removed by TearDown, and counts that folder's entries to catch leftover temporary
 * files.
 */
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/graphics/TBitmap.h"
#include "tests/platform/graphics/TestPictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace test_pictures;
namespace fs = std::filesystem;

namespace {

// Writes part of a picture, then fails, as a full disk would.
class FailingBitmap : public TBitmap {
public:
    // Hands the sink 1000 bytes before throwing, so the failure comes after part of a picture has
    // been written, not before any output.
    void SaveToSink(const ByteSink& sink) const override
    {
        const std::vector<std::uint8_t> piece(1000, 0xAB);
        sink(piece);
        throw EWriteError(std::string(msg::streamWrite));
    }
};

class SaveToFile : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name make the folder unique per run and per test. remove_all
        // clears anything an earlier run left under the same name.
        m_dir = fs::temp_directory_path() /
                ("pallorin-save-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_dir);
    }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    static std::string contents(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Counts only the folder's direct entries, so a leftover temporary file beside the target
    // raises the count.
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), {})); }

    fs::path m_dir;
};

} // namespace

TEST_F(SaveToFile, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    const std::string target = path("picture.bmp");
    std::ofstream(target) << "old contents";
    FailingBitmap bitmap;
    try {
        bitmap.SaveToFile(target);
        FAIL() << "no exception";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), msg::streamWrite);
    }
    EXPECT_EQ(contents(target), "old contents");
    // Only picture.bmp may remain, so any temporary file from the aborted save must have been
    // removed.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(SaveToFile, ReplacingKeepsThePermissionBits)
{
    const std::string target = path("picture.bmp");
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), 0640);
    auto bitmap = makeBitmap(24, {{clRed}});
    bitmap->SaveToFile(target);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(contents(target).size(), bitmap->SaveToBytes().size());
    EXPECT_EQ(entries(), 1u);
}

TEST_F(SaveToFile, ANewFileGetsTheUsualPermissions)
{
    // umask is process-wide, so it is set for the save and restored right after; 0666 with 022
    // masked out gives the expected 0644.
    const mode_t mask = ::umask(022);
    auto bitmap = makeBitmap(24, {{clRed}});
    bitmap->SaveToFile(path("new.bmp"));
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(path("new.bmp").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(SaveToFile, WritingThroughALinkReplacesTheFileItPointsAt)
{
    std::ofstream(path("real.bmp")) << "old";
    fs::create_symlink("real.bmp", path("link.bmp"));
    auto bitmap = makeBitmap(24, {{clRed}});
    bitmap->SaveToFile(path("link.bmp"));
    EXPECT_TRUE(fs::is_symlink(path("link.bmp")));
    EXPECT_EQ(contents(path("real.bmp")).size(), bitmap->SaveToBytes().size());
}

TEST_F(SaveToFile, AFileThatCannotBeCreatedIsReportedWithItsPath)
{
    std::ofstream(path("plain-file")) << "x";
    fs::create_directory(m_dir / "folder.bmp");
    const std::string cases[] = {path("no-such-folder/picture.bmp"), path("plain-file/picture.bmp"),
                                 path("folder.bmp")};
    auto bitmap = makeBitmap(24, {{clRed}});
    for (const std::string& target : cases) {
        SCOPED_TRACE(target);
        try {
            bitmap->SaveToFile(target);
            ADD_FAILURE() << "no exception";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), msg::cannotCreateFile(target));
        }
    }
    // The two entries are plain-file and folder.bmp from the setup; the three failed saves may add
    // nothing else.
    EXPECT_EQ(entries(), 2u);
}

TEST_F(SaveToFile, AnUnwritableFolderOrFileIsReported)
{
    // The superuser ignores permission bits, so neither save would fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    std::ofstream(path("read-only.bmp")) << "old";
    ::chmod(path("read-only.bmp").c_str(), 0444);
    fs::create_directory(m_dir / "locked");
    ::chmod((m_dir / "locked").c_str(), 0555);
    auto bitmap = makeBitmap(24, {{clRed}});
    for (const std::string& target : {path("read-only.bmp"), path("locked/picture.bmp")}) {
        SCOPED_TRACE(target);
        EXPECT_THROW(bitmap->SaveToFile(target), EFCreateError);
    }
    EXPECT_EQ(contents(path("read-only.bmp")), "old");
}

// An empty TBitmap writes no bytes, yet it still replaces the old contents rather than leaving
// them.
TEST_F(SaveToFile, AnEmptyBitmapWritesAZeroByteFile)
{
    std::ofstream(path("old.bmp")) << "old contents";
    TBitmap empty;
    empty.SaveToFile(path("old.bmp"));
    EXPECT_EQ(fs::file_size(path("old.bmp")), 0u);
}
