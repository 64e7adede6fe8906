// Files that once broke a reader or the drawing of a picture, most of them found by the fuzz
// targets and minimised, kept under tests/data/<format>/malformed/. Each is loaded by its
// extension as the window's Load does and, when it loads, put through the toolbar's commands:
// nothing may crash, and a failure must be one of the class library's exceptions.
#include "imaging/Commands.h"
#include "platform/base/Exceptions.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TPicture.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// Copy draws a picture other than a bitmap at the picture's own size, and a find may claim
// thousands of pixels a side. Such a picture is drawn the way Copy draws it, scaled down to this.
constexpr int maxCopySide = 256;

void runCommands(TGraphic* graphic)
{
    const bool bitmap = dynamic_cast<TBitmap*>(graphic) != nullptr;
    if (!bitmap && (graphic->Width() > maxCopySide || graphic->Height() > maxCopySide)) {
        const int longer = std::max(graphic->Width(), graphic->Height());
        const int width = std::max(1, int(std::int64_t(graphic->Width()) * maxCopySide / longer));
        const int height = std::max(1, int(std::int64_t(graphic->Height()) * maxCopySide / longer));
        TBitmap copy;
        copy.SetWidth(width);
        copy.SetHeight(height);
        copy.Canvas()->Brush()->SetColor(clPurple);
        copy.Canvas()->FillRect(Rect(0, 0, width, height));
        copy.Canvas()->StretchDraw(Rect(0, 0, width, height), graphic);
        return;
    }
    TBitmap copy;
    CopyCommand(graphic, &copy);
    // Mask and Grayscale start with that same Copy, so they take the copy rather than drawing the
    // picture again. They visit every pixel; a bitmap that loaded at a size no window shows whole
    // has shown what it does once it has been copied.
    if (copy.Width() > maxCopySide || copy.Height() > maxCopySide)
        return;
    TBitmap mask;
    mask.Assign(&copy);
    MaskCopiedBitmap(&mask);
    TBitmap gray;
    GrayscaleCommand(&copy, &gray, 0);
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir)
{
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(dir))
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(MalformedFiles, LoadAndCommandsSucceedOrFailWithAClassLibraryException)
{
    for (const char* format : {"bmp", "ico", "emf", "wmf"}) {
        SCOPED_TRACE(format);
        const auto files = filesIn(testing_paths::dataDir() / format / "malformed");
        // Every format keeps at least one find, so this table never passes by reading nothing.
        EXPECT_FALSE(files.empty()) << "no files in tests/data/" << format << "/malformed";
        for (const auto& file : files) {
            SCOPED_TRACE(file.filename().string());
            try {
                TPicture picture;
                picture.LoadFromFile(file.string());
                ASSERT_NE(picture.Graphic(), nullptr);
                runCommands(picture.Graphic());
            } catch (const Exception&) {
                // An orderly refusal: the window shows its message and keeps the old picture.
            } catch (const std::exception& e) {
                ADD_FAILURE() << "escaped as " << typeid(e).name() << ": " << e.what();
            } catch (...) {
                ADD_FAILURE() << "escaped as an exception of no known class";
            }
        }
    }
}
