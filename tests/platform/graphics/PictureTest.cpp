#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TFileFormatsList.h"
#include "platform/graphics/TPicture.h"
#include "tests/platform/graphics/TestPictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace test_pictures;
namespace fs = std::filesystem;

namespace {

class PictureFiles : public testing::Test {
protected:
    void SetUp() override
    {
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
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

std::vector<std::uint8_t> smallBmp()
{
    return makeBitmap(24, {{clRed, clBlue}, {clLime, clWhite}})->SaveToBytes();
}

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
    for (const auto& c : cases)
        EXPECT_EQ(TFileFormatsList::ExtractExtension(c.name), c.extension) << c.name;
}

TEST(FileFormatsList, FindsCaseInsensitivelyMostRecentRegistrationFirst)
{
    TFileFormatsList& list = TFileFormatsList::Instance();
    ASSERT_NE(list.Find("BMP"), nullptr);
    EXPECT_EQ(list.Find("bmp")->description, "Bitmaps");
    EXPECT_EQ(list.Find("jpg"), nullptr);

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
    fs::create_directory(m_dir / ".bmp"); // a folder where a file is expected
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TPicture picture;
        picture.LoadFromFile(write("good.bmp", smallBmp()));
        const TGraphic* before = picture.Graphic();
        int changes = 0;
        picture.OnChange = [&](TObject*) { ++changes; };
        try {
            picture.LoadFromFile(c.file);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(picture.Graphic(), before);
        EXPECT_EQ(picture.Width(), 2);
        EXPECT_EQ(changes, 0);
    }
}

TEST_F(PictureFiles, AZeroByteBitmapLoadsEmptyAndSavesAsZeroBytes)
{
    TPicture picture;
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
    EXPECT_FALSE(fs::exists(path("nothing.bmp")));
}

TEST_F(PictureFiles, SaveWritesBitmapDataWhateverTheName)
{
    TPicture picture;
    picture.LoadFromFile(write("in.bmp", smallBmp()));
    picture.SaveToFile(path("photo.jpg"));
    picture.SaveToFile(path("typed-without-extension"));
    for (const char* name : {"photo.jpg", "typed-without-extension"}) {
        std::ifstream in(path(name), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(bytes, smallBmp()) << name;
    }
}

TEST(Picture, BitmapReplacesAnythingButABitmapAndNotifies)
{
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&](TObject*) { ++changes; };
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
        EXPECT_EQ(sender, &picture);
        ++changes;
    };
    bitmap->SetHeight(2);
    bitmap->SetWidth(2);
    bitmap->Canvas()->SetPixels(0, 0, clRed);
    EXPECT_EQ(changes, 3);
    picture.SetGraphic(static_cast<TGraphic*>(nullptr));
    EXPECT_EQ(picture.Graphic(), nullptr);
    EXPECT_EQ(changes, 4);
}
