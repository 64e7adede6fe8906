/*
 * Tests TPicture loading and saving files through TFileFormatsList, which picks the graphic class
 * from the file name's extension, and tests the list's lookup rules. The PictureFiles fixture
 * gives each test its own temporary folder, and failureOf checks that a failed load leaves an
 * already loaded picture as it was. The special files and the files changed during a read come
 * from NonRegularFiles.h; the latter rely on the read hook that ChangeBeforeRead installs for one
 * path.
 */
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TFileFormatsList.h"
#include "platform/graphics/TPicture.h"
#include "tests/platform/graphics/NonRegularFiles.h"
#include "tests/platform/graphics/TestPictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace test_pictures;
using namespace special_files;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> smallBmp()
{
    // A 2×2 24 bpp bitmap; its bytes are also what the save tests expect to find on disk.
    return makeBitmap(24, {{clRed, clBlue}, {clLime, clWhite}})->SaveToBytes();
}

// Large enough to be read into huge pages: 1024 x 768 at 24 bpp, about 2.3 MiB, every byte
// of the pixels different from its neighbours.
std::vector<std::uint8_t> largeBitmap()
{
    // The headers take 54 bytes (14 + 40). A row is 1024 * 3 = 3072 bytes, already a multiple of
    // 4, so there is no row padding and pixelBytes is 3072 * 768 = 2359296.
    constexpr std::uint32_t width = 1024, height = 768, headers = 14 + 40;
    constexpr std::uint32_t pixelBytes = width * 3 * height;
    std::vector<std::uint8_t> file;
    const auto u16 = [&](std::uint32_t v) { file.insert(file.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    // 0x4D42 written low byte first gives the bytes 'B', 'M'. Then come total size, the reserved
    // word and the offset of the pixels.
    u16(0x4D42), u32(headers + pixelBytes), u32(0), u32(headers);             // file header
    // Header size 40, width, a positive height, 1 plane, 24 bpp, no compression and the size of
    // the pixel data.
    u32(40), u32(width), u32(height), u16(1), u16(24), u32(0), u32(pixelBytes); // info header
    u32(0), u32(0), u32(0), u32(0);
    for (std::uint32_t i = 0; i < pixelBytes; ++i)
        file.push_back(std::uint8_t(i * 7 + i / 4099));
    return file;
}

class PictureFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep folders apart between runs and between tests.
        // remove_all clears anything left from an earlier run.
        m_dir = fs::temp_directory_path() /
                ("pallorin-picture-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const fs::path path = m_dir / name;
        // The temporary stream closes, and so flushes, at the end of this statement, before the
        // path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    // The message of loading the file into a picture that holds a small bitmap, which must
    // still hold it, unchanged and unannounced, afterwards.
    std::string failureOf(const std::string& file)
    {
        TPicture picture;
        // The good file is loaded before OnChange is attached, so only notifications from the
        // failing load are counted.
        picture.LoadFromFile(write("good.bmp", smallBmp()));
        const TGraphic* before = picture.Graphic();
        int changes = 0;
        picture.OnChange = [&](TObject*) { ++changes; };
        std::string message = "no exception";
        try {
            picture.LoadFromFile(file);
        } catch (const Exception& e) {
            message = e.Message();
        }
        // The picture must keep the same graphic object, still 2 wide, with no notification
        // raised.
        EXPECT_EQ(picture.Graphic(), before);
        EXPECT_EQ(picture.Width(), 2);
        EXPECT_EQ(changes, 0);
        return message;
    }

    fs::path m_dir;
};

} // namespace

TEST(FileFormatsList, ExtensionIsWhatFollowsTheLastDotOfTheName)
{
    const struct {
        const char* name;
        const char* extension;
    } cases[] = {
        {"photo.bmp", "bmp"},    {"PHOTO.BMP", "BMP"},    {"a.b.Jpg", "Jpg"},       {"noext", ""},
        {"dir.d/noext", ""},     {"dir.d/x.ico", "ico"},  {"trailing.", ""},        {"/abs/p.emf", "emf"},
    };
    // The extension keeps its letter case. A dot in a folder name does not count, and a trailing
    // dot gives an empty extension.
    for (const auto& c : cases)
        EXPECT_EQ(TFileFormatsList::ExtractExtension(c.name), c.extension) << c.name;
}

TEST(FileFormatsList, FindsCaseInsensitivelyMostRecentRegistrationFirst)
{
    TFileFormatsList& list = TFileFormatsList::Instance();
    ASSERT_NE(list.Find("BMP"), nullptr);
    EXPECT_EQ(list.Find("bmp")->description, "Bitmaps");
    EXPECT_EQ(list.Find("jpg"), nullptr);

    // These registrations stay in the shared list for the rest of the process. The later one wins
    // even though the case differs.
    list.Add("zzt", "First", [] { return std::make_unique<TBitmap>(); });
    list.Add("ZZT", "Second", [] { return std::make_unique<TBitmap>(); });
    EXPECT_EQ(list.Find("Zzt")->description, "Second");
}

TEST_F(PictureFiles, LoadChoosesTheClassByExtensionInAnyLetterCase)
{
    for (const char* name : {"photo.bmp", "PHOTO.BMP", "Photo.Bmp"}) {
        SCOPED_TRACE(name);
        TPicture picture;
        int changes = 0;
        picture.OnChange = [&](TObject*) { ++changes; };
        picture.LoadFromFile(write(name, smallBmp()));
        ASSERT_NE(dynamic_cast<TBitmap*>(picture.Graphic()), nullptr);
        EXPECT_EQ(picture.Width(), 2);
        EXPECT_EQ(picture.Height(), 2);
        // A successful load notifies exactly once.
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(PictureFiles, FailedLoadsLeaveThePictureAsItWas)
{
    const std::string missing = path("missing.bmp");
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {write("photo.jpg", smallBmp()), msg::unknownExtension("jpg")},
        {write("PHOTO.JPG", smallBmp()), msg::unknownExtension("JPG")},
        {write("noextension", smallBmp()), msg::unknownExtension("")},
        {missing, msg::cannotOpenFile(missing)},
        {m_dir.string() + "/.bmp", msg::cannotOpenFile(m_dir.string() + "/.bmp")},
        {write("short.bmp", {'B', 'M', 0, 0}), std::string(msg::streamRead)},
        {write("notbm.bmp", std::vector<std::uint8_t>(20, 'x')), std::string(msg::bitmapNotValid)},
    };
    // The cases above only name "/.bmp". The folder is made here, before any load runs, and its
    // name still yields the extension "bmp", so the failure comes from opening it.
    fs::create_directory(m_dir / ".bmp"); // a folder where a file is expected
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(c.file), c.message) << c.file;
}

TEST_F(PictureFiles, AZeroByteBitmapLoadsEmptyAndSavesAsZeroBytes)
{
    TPicture picture;
    // A zero-byte file loads as an empty graphic rather than failing, and saving it writes zero
    // bytes.
    picture.LoadFromFile(write("empty.bmp", {}));
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_TRUE(picture.Graphic()->Empty());
    picture.SaveToFile(path("out.bmp"));
    EXPECT_EQ(fs::file_size(path("out.bmp")), 0u);
}

TEST_F(PictureFiles, SaveWithoutAGraphicWritesNothing)
{
    TPicture picture;
    picture.SaveToFile(path("nothing.bmp"));
    // With no graphic, no file is created at all.
    EXPECT_FALSE(fs::exists(path("nothing.bmp")));
}

TEST_F(PictureFiles, SaveWritesBitmapDataWhateverTheName)
{
    TPicture picture;
    picture.LoadFromFile(write("in.bmp", smallBmp()));
    // The output format follows the graphic, not the name: both files must hold exactly the
    // bitmap's BMP bytes.
    picture.SaveToFile(path("photo.jpg"));
    picture.SaveToFile(path("typed-without-extension"));
    for (const char* name : {"photo.jpg", "typed-without-extension"}) {
        std::ifstream in(path(name), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(bytes, smallBmp()) << name;
    }
}

TEST_F(PictureFiles, PipesDevicesSocketsAndFoldersAreRefusedWithoutWaiting)
{
    // Each would block for ever, read without end or fault if it were opened and read as a file.
    for (const SpecialFile& file : makeSpecialFiles(m_dir)) {
        SCOPED_TRACE(file.what);
        EXPECT_EQ(failureOf(file.path), msg::cannotOpenFile(file.path));
    }
}

TEST_F(PictureFiles, AFileChangedWhileItIsReadIsAReadErrorNeverAFault)
{
    // Every change is tried on a small and a large file. The file is written again each time,
    // because the previous change altered it, and the hook is removed when it goes out of scope.
    // The good.bmp that failureOf loads is left alone, because the hook matches only the opened
    // file's device and inode.
    for (const auto& [name, bytes] : {std::pair{"small.bmp", smallBmp()}, {"large.bmp", largeBitmap()}})
        for (const Change& change : changesWhileReading()) {
            SCOPED_TRACE(std::string(name) + " " + change.what);
            const std::string file = write(name, bytes);
            ChangeBeforeRead hook(change.apply, file);
            EXPECT_EQ(failureOf(file), msg::streamRead);
        }
}

TEST_F(PictureFiles, ALargeBitmapReadsBackExactly)
{
    const std::vector<std::uint8_t> bytes = largeBitmap();
    TPicture picture;
    picture.LoadFromFile(write("large.bmp", bytes));
    // A load followed by a save gives back every byte.
    EXPECT_EQ(picture.Graphic()->SaveToBytes(), bytes);
    // The same through a link, which is followed.
    fs::create_symlink(m_dir / "large.bmp", m_dir / "link.bmp");
    picture.LoadFromFile((m_dir / "link.bmp").string());
    EXPECT_EQ(picture.Graphic()->SaveToBytes(), bytes);
}

TEST_F(PictureFiles, AFileLongerThanItsFormatCanHoldIsRefusedUnread)
{
    // Sparse files: they take no room on disk, and reading one would fill memory with zeros.
    const auto sparse = [&](const std::string& name, std::uint64_t size) {
        const std::string file = write(name, {});
        // Resizing an empty file makes it sparse; each one is made one byte past its format's
        // limit.
        fs::resize_file(file, size);
        return file;
    };
    for (const char* extension : {"bmp", "ico", "emf", "wmf"}) {
        SCOPED_TRACE(extension);
        const auto* entry = TFileFormatsList::Instance().Find(extension);
        ASSERT_NE(entry, nullptr);
        // No format's own limit exceeds the overall maxPictureFileSize.
        EXPECT_LE(entry->maxFileSize, maxPictureFileSize);
        const std::string file = sparse(std::string("huge.") + extension, entry->maxFileSize + 1);
        EXPECT_EQ(failureOf(file), msg::pictureFileTooLarge(file));
    }
    // A graphic read without its format has the largest limit.
    TBitmap bitmap;
    // Loading a TBitmap directly uses maxPictureFileSize, and exceeding it throws EInvalidGraphic.
    EXPECT_THROW(bitmap.LoadFromFile(sparse("huge.bin", maxPictureFileSize + 1)), EInvalidGraphic);
}

TEST(Picture, BitmapReplacesAnythingButABitmapAndNotifies)
{
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&](TObject*) { ++changes; };
    // Bitmap() on an empty picture creates a bitmap and notifies once. A second call returns the
    // same one without notifying.
    TBitmap* first = picture.Bitmap();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(picture.Bitmap(), first);
    EXPECT_EQ(changes, 1);

    TestGraphic icon(4, 4, {0, 0, 4, 4}, clRed);
    picture.SetGraphic(&icon);
    EXPECT_NE(picture.Graphic(), &icon); // a copy
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TestGraphic");
    changes = 0;
    // A non-bitmap graphic is replaced by a new, empty bitmap, with one notification.
    TBitmap* second = picture.Bitmap();
    EXPECT_EQ(picture.Graphic(), second);
    EXPECT_TRUE(second->Empty());
    EXPECT_EQ(changes, 1);
}

TEST(Picture, ForwardsTheGraphicsChangeNotifications)
{
    TPicture picture;
    TBitmap* bitmap = picture.Bitmap();
    int changes = 0;
    picture.OnChange = [&](TObject* sender) {
        // Notifications reach the handler with the picture as sender, not the bitmap.
        EXPECT_EQ(sender, &picture);
        ++changes;
    };
    bitmap->SetHeight(2);
    bitmap->SetWidth(2);
    bitmap->Canvas()->SetPixels(0, 0, clRed);
    EXPECT_EQ(changes, 3);
    // The cast picks the TGraphic* overload. Clearing the graphic notifies as well.
    picture.SetGraphic(static_cast<TGraphic*>(nullptr));
    EXPECT_EQ(picture.Graphic(), nullptr);
    EXPECT_EQ(changes, 4);
}
