// The main window offscreen: its layout and settings, and each command through its button.

#include "app/FormGrayScale.h"
#include "app/Pictures.h"

#include "components/GSImageLists.h"
#include "imaging/Grayscale.h"
#include "platform/base/Exceptions.h"
#include "platform/controls/ExceptionBoundary.h"
#include "platform/controls/TCoolBar.h"
#include "platform/controls/TGroupBox.h"
#include "platform/controls/TImage.h"
#include "platform/controls/TImageList.h"
#include "platform/controls/TLabel.h"
#include "platform/controls/TPanel.h"
#include "platform/controls/TSplitter.h"
#include "platform/controls/TStatusBar.h"
#include "platform/controls/TToolBar.h"
#include "platform/controls/TToolButton.h"
#include "platform/controls/TTrackBar.h"
#include "platform/dialogs/TOpenPictureDialog.h"
#include "platform/dialogs/TSavePictureDialog.h"
#include "platform/formats/BmpReader.h"
#include "platform/forms/TApplication.h"
#include "platform/forms/TScreen.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TPicture.h"
#include "tests/platform/graphics/NonRegularFiles.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

namespace {

namespace fs = std::filesystem;

// Keeps the low three bytes of a colour and drops the top one, so comparisons such as against
// 0x800080 use red, green and blue only.
std::uint32_t rgb(TColor c) { return static_cast<std::uint32_t>(c) & 0xFFFFFF; }

// Catches the error box: what a handler's exception shows, through the application's real path.
class CapturedErrors {
public:
    CapturedErrors()
    {
        Application->Initialize();
        // Each message box the application would show is recorded instead, with caption and text
        // at the same index; the hook it replaces is kept so the destructor can put it back for
        // later tests.
        m_previous = Application->SetMessageBoxHook([this](const std::string& caption, const std::string& text) {
            captions.push_back(caption);
            messages.push_back(text);
        });
    }
    ~CapturedErrors() { Application->SetMessageBoxHook(m_previous); }
    std::vector<std::string> captions;
    std::vector<std::string> messages;

private:
    TApplication::MessageBoxHook m_previous;
};

// A picture dialog that answers Execute with a prepared name, or cancels when it has none.
template <class Dialog>
class ScriptedDialog : public Dialog {
public:
    // Takes the filter of settings, the form's dialog that this one replaces, so filter-dependent
    // behaviour stays the same.
    explicit ScriptedDialog(TComponent* owner, const Dialog* settings) : Dialog(owner)
    {
        this->SetFilter(settings->Filter());
    }
    // Counts every call, cancelled ones included; with no answer it returns false as a cancelled
    // dialog would, otherwise it sets the file name the command then reads.
    bool Execute() override
    {
        ++runs;
        if (!answer)
            return false;
        this->SetFileName(*answer);
        return true;
    }
    std::optional<std::string> answer;
    int runs = 0;
};

class Window : public testing::Test {
protected:
    void SetUp() override
    {
        form = new TfrmGrayScale(nullptr);
        // FormShow is invoked directly with the form as sender, so the show-time setup runs
        // without the window appearing.
        form->FormShow(form);
    }
    void TearDown() override { delete form; }

    // Null when the pane has no graphic or holds something other than a bitmap, since dynamic_cast
    // gives null for other graphic kinds.
    TBitmap* processed() const { return dynamic_cast<TBitmap*>(form->imgGrayScale->Picture()->Graphic()); }
    TBitmap* original() const { return dynamic_cast<TBitmap*>(form->imgOriginal->Picture()->Graphic()); }
    // Panel 0 shows the brightness position and panel 1 the grayscale time, as the tests below
    // check.
    std::string panel(int i) const { return form->StatusBar->Panels()->Items(i)->Text(); }

    TfrmGrayScale* form = nullptr;
};

// A scratch folder removed at the end of the test.
class ScratchDir {
public:
    ScratchDir()
    {
        // The process id plus a per-process counter keep folders apart between parallel test
        // processes and between folders in one process; the second folder made in process 4242 is
        // pallorin-app-4242-1.
        path = fs::temp_directory_path() / ("pallorin-app-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    // remove_all deletes the whole tree, including every file written through write.
    ~ScratchDir() { fs::remove_all(path); }
    fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is returned and loaded; an empty vector writes an empty file.
        std::ofstream(path / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path / name;
    }
    fs::path path;

private:
    static inline int counter = 0;
};

int whitePixels(const Dib& dib)
{
    // Counts pixels whose red, green and blue are all 255, ignoring the colour's top byte.
    int count = 0;
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x)
            count += rgb(dib.pixel(x, y)) == 0xFFFFFF;
    return count;
}

} // namespace

TEST_F(Window, StartsWithTheDefaultPictureAndAnEmptyProcessedPane)
{
    ASSERT_NE(original(), nullptr);
    EXPECT_EQ(original()->Width(), 240);
    EXPECT_EQ(original()->Height(), 180);
    EXPECT_EQ(original()->Image().bpp(), 8);
    EXPECT_EQ(original()->Image().colorTable().size(), 256u);
    // Until a command runs, the processed pane holds no graphic at all, which processed() would
    // report as null.
    EXPECT_EQ(form->imgGrayScale->Picture()->Graphic(), nullptr);
    EXPECT_EQ(form->trckbrBrightness->Position(), 0);
    EXPECT_EQ(panel(0), "0");
    EXPECT_EQ(panel(1), "");
    EXPECT_EQ(form->Caption(), "Pallorin");
}

TEST_F(Window, ToolbarButtonsInOrderWithCaptionsHintsAndImages)
{
    // ToolButton4 and ToolButton1 are separators that still carry image indexes 3 and 4; the table
    // checks them like any other button.
    const struct {
        TToolButton* button;
        const char* caption;
        int imageIndex;
        const char* hint;
        bool separator;
    } rows[] = {
        {form->tlbtnLoad, "Load", 0, "Load an image in any supported format (icon, bitmap, metafile)", false},
        {form->tlbtnSave, "Save As", 1, "Save the processed image as a bitmap regardless of the original format", false},
        {form->ToolButton4, "ToolButton4", 3, "", true},
        {form->tlbtnCopy, "Copy", 3, "Copy the image into a bitmap using a transparent color regardless of the original format", false},
        {form->tlbtnMask, "Mask", 5, "Generate a monochrome bitmap of the type used to determine transparency", false},
        {form->tlbtnGrayScale, "Grayscale", 2, "Grayscale the image as a bitmap ", false},
        {form->ToolButton1, "ToolButton1", 4, "", true},
        {form->tlbtnExit, "Exit", 4, "Close the application", false},
    };
    ASSERT_EQ(form->ToolBar->ButtonCount(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(rows[i].caption);
        TToolButton* b = rows[i].button;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(form->ToolBar->Buttons(i), b);
        EXPECT_EQ(b->Caption(), rows[i].caption);
        EXPECT_EQ(b->ImageIndex(), rows[i].imageIndex);
        EXPECT_EQ(b->Hint(), rows[i].hint);
        EXPECT_EQ(b->Style() == TToolButtonStyle::tbsSeparator, rows[i].separator);
        // Side by side: buttons ButtonWidth wide, separators 8 (both scaled with the text).
        if (i > 0)
            EXPECT_EQ(b->Left(), rows[i - 1].button->Left() + rows[i - 1].button->Width());
        if (rows[i].separator)
            EXPECT_EQ(b->Width(), form->ToolButton1->Width());   // 8, scaled with the text
        else
            EXPECT_EQ(b->Width(), form->ToolBar->ButtonWidth());
        EXPECT_TRUE(b->ShowHint());
        // Only real buttons have a click handler; a separator with one, or a button without one,
        // fails.
        EXPECT_EQ(static_cast<bool>(b->OnClick), !rows[i].separator);
    }
    EXPECT_TRUE(form->ToolBar->Flat());
    EXPECT_TRUE(form->ToolBar->ShowCaptions());
    EXPECT_EQ(form->ToolBar->HotImages(), form->imglstToolbar);
    // Normal images come from the gray list and hot images from the colour list, and both lists
    // hold six icons.
    EXPECT_EQ(form->ToolBar->Images(), form->GrayImageList());
    EXPECT_EQ(form->imglstToolbar->Count(), 6);
    EXPECT_EQ(form->GrayImageList()->Count(), 6);
    EXPECT_EQ(form->GrayImageList()->Owner(), form);
}

TEST_F(Window, TrackBarStatusBarAndDialogSettings)
{
    TTrackBar* t = form->trckbrBrightness;
    EXPECT_EQ(t->Min(), -127);
    EXPECT_EQ(t->Max(), 127);
    EXPECT_EQ(t->Frequency(), 32);
    EXPECT_EQ(t->TickStyle(), TTickStyle::tsNone);
    EXPECT_EQ(t->ThumbLength(), 12);
    EXPECT_EQ(t->LineSize(), 1);
    EXPECT_EQ(t->PageSize(), 2);
    EXPECT_TRUE(t->TabStop());

    ASSERT_EQ(form->StatusBar->Panels()->Count(), 2);
    EXPECT_EQ(form->StatusBar->Panels()->Items(0)->Bevel(), TStatusPanelBevel::pbNone);
    EXPECT_EQ(form->StatusBar->Panels()->Items(1)->Bevel(), TStatusPanelBevel::pbLowered);
    EXPECT_FALSE(form->StatusBar->SimplePanel());

    EXPECT_EQ(form->OpenPictureDialog->Filter(),
              "All (*.bmp;*.ico;*.emf;*.wmf)|*.bmp;*.ico;*.emf;*.wmf|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|"
              "Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf");
    EXPECT_EQ(form->SavePictureDialog->Filter(),
              "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf|"
              "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|"
              "Icons (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf");
    // The save dialog is passed as a TOpenDialog so both dialogs go through one loop, which
    // requires TSavePictureDialog to derive from TOpenDialog.
    for (TOpenDialog* d : {static_cast<TOpenDialog*>(form->OpenPictureDialog), static_cast<TOpenDialog*>(form->SavePictureDialog)}) {
        EXPECT_EQ(d->FilterIndex(), 1);
        EXPECT_EQ(d->InitialDir(), "");
        EXPECT_EQ(d->FileName(), "");
        EXPECT_EQ(d->DefaultExt(), "");
        EXPECT_EQ(d->Title(), "");
    }
}

TEST_F(Window, BrightnessPanelShowsThePositionAsTyped)
{
    for (const auto& [position, text] : {std::pair{-127, "-127"}, {127, "127"}, {0, "0"}, {-1, "-1"}, {5, "5"}}) {
        form->trckbrBrightness->SetPosition(position);
        // OnChange is called explicitly after each SetPosition, so the test checks the handler's
        // text rather than whether SetPosition fires it; negative positions keep their sign.
        form->trckbrBrightness->OnChange(form->trckbrBrightness);
        EXPECT_EQ(panel(0), text);
    }
}

TEST_F(Window, GrayscaleGraysTheOriginalWithTheTrackBarsOffsetAndReportsTheTime)
{
    // The default picture's pixels at a few places, grayed with each position as offset and
    // stored as the nearest colour of its own table, which need not be a gray; its white border
    // (at 0, 0) is spared.
    const std::pair<int, int> places[] = {{120, 90}, {30, 150}, {200, 60}, {60, 30}, {0, 0}};
    const struct {
        int position;
        std::uint32_t pixels[5];
    } expected[] = {
        {0, {0xC4C4C4, 0x4C4C4C, 0xCCCCCC, 0x242424, 0xFFFFFF}},
        {-127, {0x444444, 0x040404, 0x4C4C4C, 0x040404, 0xFFFFFF}},
        {127, {0xFFFFFF, 0xC4C4C4, 0xFFFFFF, 0xA4A4A4, 0xFFFFFF}},
        {40, {0xECECEC, 0x747474, 0xF4F4F4, 0x4C4C4C, 0xFFFFFF}},
    };
    // Each row grays the unchanged original again, so the rows do not compound: position 40 grays
    // the source, not the result of 127.
    for (const auto& row : expected) {
        SCOPED_TRACE(row.position);
        form->trckbrBrightness->SetPosition(row.position);
        form->tlbtnGrayScale->Click();
        ASSERT_NE(processed(), nullptr);
        ASSERT_EQ(processed()->Width(), 240);
        ASSERT_EQ(processed()->Height(), 180);
        const Dib& gray = processed()->Image();
        for (std::size_t i = 0; i < std::size(places); ++i) {
            const auto [x, y] = places[i];
            EXPECT_EQ(rgb(gray.pixel(x, y)), row.pixels[i]) << x << "," << y;
        }
        // The values vary from run to run, so only the shape is matched, such as "Grayscale Timer:
        // 0 min 0 sec 12 msec".
        EXPECT_TRUE(std::regex_match(panel(1), std::regex("Grayscale Timer: [0-9]+ min [0-9]+ sec [0-9]+ msec")))
            << panel(1);
        // The busy cursor must be back to the default once the command ends.
        EXPECT_EQ(Screen->Cursor(), crDefault);
    }
    // The source never changes, and moving the track bar leaves the result as it is.
    EXPECT_EQ(original()->Image().bpp(), 8);
    // The result's bits are copied before the track bar moves, because the comparison comes after;
    // moving it updates only the status panel.
    const std::vector<std::uint8_t> before(processed()->Image().bits().begin(), processed()->Image().bits().end());
    form->trckbrBrightness->SetPosition(-50);
    form->trckbrBrightness->OnChange(form->trckbrBrightness);
    EXPECT_TRUE(std::ranges::equal(processed()->Image().bits(), before));
}

TEST_F(Window, CopyOfTheDefaultPictureIsExactAndMaskIsWhiteOnItsWhitePixels)
{
    form->tlbtnGrayScale->Click();
    TBitmap* pane = processed();
    form->tlbtnCopy->Click();
    ASSERT_EQ(processed(), pane);   // the pane keeps its bitmap object
    const Dib& copy = processed()->Image();
    const Dib& source = original()->Image();
    EXPECT_EQ(copy.width(), 240);
    EXPECT_EQ(copy.bpp(), 8);
    // A copy of an 8-bit picture keeps its colour table and its bits byte for byte.
    EXPECT_EQ(copy.colorTable(), source.colorTable());
    EXPECT_TRUE(std::ranges::equal(copy.bits(), source.bits()));

    // Counted on the source, since the mask is made from a copy of it: white in the mask exactly
    // where the source is white.
    const int whites = whitePixels(source);
    form->tlbtnMask->Click();
    // Copied by value, so the second Mask click below cannot change what it is compared against.
    const Dib mask = processed()->Image();
    EXPECT_EQ(mask.bpp(), 1);
    EXPECT_EQ(mask.width(), 240);
    EXPECT_EQ(mask.height(), 180);
    EXPECT_EQ(whitePixels(mask), whites);
    for (const auto [x, y] : {std::pair{0, 0}, {120, 90}})
        EXPECT_EQ(rgb(mask.pixel(x, y)) == 0xFFFFFF, rgb(source.pixel(x, y)) == 0xFFFFFF);

    // Mask starts again from a fresh copy each time.
    form->tlbtnMask->Click();
    EXPECT_TRUE(std::ranges::equal(processed()->Image().bits(), mask.bits()));
    // Grayscale after Mask grays the source again, not the mask.
    form->tlbtnGrayScale->Click();
    EXPECT_EQ(processed()->Image().width(), 240);
    // A depth above 1 shows that the result is no longer the monochrome mask.
    EXPECT_GT(processed()->Image().bpp(), 1);
}

TEST_F(Window, CopyOfAnIconIsPurpleWhereItIsClearAndMaskMarksExactlyThat)
{
    ScratchDir dir;
    // Written under a .ico name because loading picks the reader by the file's extension, as the
    // unknown-extension messages in the load tests show.
    form->imgOriginal->Picture()->LoadFromFile(dir.write("towers.ico", embeddedFile("mainicon.ico")).string());
    form->tlbtnCopy->Click();
    ASSERT_NE(processed(), nullptr);
    const Dib copy = processed()->Image();
    ASSERT_FALSE(copy.empty());
    // The icon's clear corner comes out purple in the copy; the mask check below relies on purple
    // marking exactly the clear pixels.
    EXPECT_EQ(rgb(copy.pixel(0, 0)), 0x800080u);
    int purple = 0;
    for (int y = 0; y < copy.height(); ++y)
        for (int x = 0; x < copy.width(); ++x)
            purple += rgb(copy.pixel(x, y)) == 0x800080;
    EXPECT_GT(purple, 0);

    form->tlbtnMask->Click();
    const Dib& mask = processed()->Image();
    EXPECT_EQ(mask.bpp(), 1);
    // Every pixel is checked, and ASSERT stops at the first mismatch so one wrong area does not
    // flood the log.
    for (int y = 0; y < copy.height(); ++y)
        for (int x = 0; x < copy.width(); ++x)
            ASSERT_EQ(rgb(mask.pixel(x, y)) == 0xFFFFFF, rgb(copy.pixel(x, y)) == 0x800080) << x << "," << y;
}

TEST_F(Window, EmptySourceGivesAnEmptyResultWithoutAMessage)
{
    CapturedErrors errors;
    ScratchDir dir;
    // An empty .bmp loads without error into an empty picture; each command then leaves an empty
    // bitmap in the pane and shows no message.
    form->imgOriginal->Picture()->LoadFromFile(dir.write("empty.bmp", {}).string());
    form->tlbtnCopy->Click();
    EXPECT_TRUE(processed()->Empty());
    form->tlbtnMask->Click();
    EXPECT_TRUE(processed()->Empty());
    form->tlbtnGrayScale->Click();
    EXPECT_TRUE(processed()->Empty());
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(Window, AFailingConversionRestoresTheCursorAndKeepsTheLastTime)
{
    // An icon whose only entry cannot be decoded fails when it is first drawn.
    std::vector<std::uint8_t> icon = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0};
    icon.resize(22 + 8, 0xEE);
    ScratchDir dir;
    // Grayscale first runs on the good default picture so that panel 1 holds a time that the
    // failing run must not overwrite.
    form->tlbtnGrayScale->Click();
    const std::string lastTime = panel(1);
    form->imgOriginal->Picture()->LoadFromFile(dir.write("broken.ico", icon).string());

    // Started after the load so the count covers only the failing command.
    CapturedErrors errors;
    form->tlbtnGrayScale->Click();
    EXPECT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_EQ(panel(1), lastTime);

    // A failing Copy inside Mask ends the command; no mask is made of what Copy left.
    errors.messages.clear();
    form->tlbtnMask->Click();
    EXPECT_EQ(errors.messages.size(), 1u);
    ASSERT_NE(processed(), nullptr);
    EXPECT_NE(processed()->Image().bpp(), 1);
}

TEST_F(Window, SaveWritesTheProcessedBitmapWhateverTheName)
{
    ScratchDir dir;
    // Before any command there is nothing to save and no file appears.
    form->imgGrayScale->Picture()->SaveToFile((dir.path / "nothing.bmp").string());
    EXPECT_FALSE(fs::exists(dir.path / "nothing.bmp"));

    form->tlbtnMask->Click();
    // Saved under a .jpg name, yet the bytes must parse as a BMP, because the processed pane
    // writes a bitmap whatever the name.
    form->imgGrayScale->Picture()->SaveToFile((dir.path / "photo.jpg").string());
    std::ifstream in(dir.path / "photo.jpg", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const Dib saved = readBmp(bytes);
    EXPECT_EQ(saved.bpp(), 1);
    ASSERT_EQ(saved.colorTable().size(), 2u);
    // The saved 1-bit mask keeps black at index 0 and white at index 1.
    EXPECT_EQ(saved.colorTable()[0], (RgbQuad{0, 0, 0, 0}));
    EXPECT_EQ(saved.colorTable()[1], (RgbQuad{255, 255, 255, 0}));
}

TEST_F(Window, LayoutSharesTheClientAreaAndOnlyTheRightPaneFollowsTheWidth)
{
    // Positions scale with the text height; compare against the scaled design.
    const double s = form->ClientWidth() / 541.0;
    // The tolerance grows with the scale: 1.5 + s, about 2.75 pixels at s = 1.25, covering the
    // rounding of each scaled edge.
    auto near = [s](int actual, int design) { return std::abs(actual - design * s) <= 1.5 + s; };
    EXPECT_EQ(form->grpbxOriginalImage->Top(), form->CoolBar->Height());
    EXPECT_TRUE(near(form->Panel1->Height(), 26)) << form->Panel1->Height();
    EXPECT_TRUE(near(form->grpbxOriginalImage->Width(), 265)) << form->grpbxOriginalImage->Width();
    EXPECT_TRUE(near(form->Splitter1->Left(), 265));
    EXPECT_TRUE(near(form->pnlBrightness->Width(), 199));
    EXPECT_EQ(form->Splitter1->MinSize(), 30);
    // The bottom panel reaches the client's bottom edge and the right group box its right edge, so
    // together they fill what is left of the client area.
    EXPECT_EQ(form->Panel1->Top() + form->Panel1->Height(), form->ClientHeight());
    EXPECT_EQ(form->grpbxGrayScaleImage->Left() + form->grpbxGrayScaleImage->Width(), form->ClientWidth());

    const int left = form->grpbxOriginalImage->Width();
    const int right = form->grpbxGrayScaleImage->Width();
    // All of the 100 pixels taken off the window must come from the right pane.
    form->SetWidth(form->Width() - 100);
    EXPECT_EQ(form->grpbxOriginalImage->Width(), left);
    EXPECT_EQ(form->grpbxGrayScaleImage->Width(), right - 100);
}

class FileCommands : public Window {
protected:
    void SetUp() override
    {
        Window::SetUp();
        // Both dialogs are owned by the form and take the filters of the ones they replace;
        // swapping the form's pointers makes Load and Save As call Execute on these.
        open = new ScriptedDialog<TOpenPictureDialog>(form, form->OpenPictureDialog);
        save = new ScriptedDialog<TSavePictureDialog>(form, form->SavePictureDialog);
        form->OpenPictureDialog = open;
        form->SavePictureDialog = save;
    }
    ScriptedDialog<TOpenPictureDialog>* open = nullptr;
    ScriptedDialog<TSavePictureDialog>* save = nullptr;
};

TEST_F(FileCommands, LoadReplacesTheOriginalAndPointsTheSaveDialogAtItsFolder)
{
    ScratchDir dir;
    // The picture sits in its own folder so that the save dialog's InitialDir can be checked
    // against that folder alone.
    fs::create_directories(dir.path / "pics");
    Dib small = Dib::create(3, 2, 24);
    TBitmap bitmap;
    bitmap.SetImage(small);
    // Upper-case name and extension, so loading must accept .BMP as a bitmap.
    bitmap.SaveToFile((dir.path / "pics" / "PHOTO.BMP").string());

    CapturedErrors errors;
    open->answer = (dir.path / "pics" / "PHOTO.BMP").string();
    form->tlbtnLoad->Click();
    EXPECT_TRUE(errors.messages.empty());
    ASSERT_NE(original(), nullptr);
    EXPECT_EQ(original()->Width(), 3);
    EXPECT_EQ(save->InitialDir(), (dir.path / "pics").string());
    EXPECT_EQ(form->imgGrayScale->Picture()->Graphic(), nullptr);   // the processed pane is left alone
}

TEST_F(FileCommands, FailedOrCancelledLoadChangesNothingAndShowsTheMessage)
{
    ScratchDir dir;
    // A known folder is set beforehand so each failure can be shown to leave it untouched.
    const std::string folderBefore = "/somewhere";
    save->SetInitialDir(folderBefore);
    // Extensions are echoed as written: ".JPG" stays upper case, and a name without an extension
    // reports "(.)".
    const struct {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string message;   // as the error box shows it
    } cases[] = {
        {"photo.jpg", {1, 2, 3}, "Unknown picture file extension (.jpg)"},
        {"PHOTO.JPG", {1, 2, 3}, "Unknown picture file extension (.JPG)"},
        {"noextension", {1, 2, 3}, "Unknown picture file extension (.)"},
        {"short.bmp", {'B', 'M', 0, 0}, "Stream read error."},
        {"notbm.bmp", std::vector<std::uint8_t>(20, 'x'), "Bitmap image is not valid."},
        {"type2.ico", {0, 0, 2, 0, 0, 0}, "Icon image is not valid."},
        {"plain.wmf", std::vector<std::uint8_t>(40, 0), "Metafile is not valid."},
    };
    CapturedErrors errors;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errors.messages.clear();
        // Each case writes its bytes to the named file and loads it; exactly one message must
        // appear, titled with the application's title, and both the 240-wide default picture and
        // the folder must survive.
        open->answer = dir.write(c.name, c.bytes).string();
        form->tlbtnLoad->Click();
        ASSERT_EQ(errors.messages.size(), 1u);
        EXPECT_EQ(errors.messages[0], c.message);
        EXPECT_EQ(errors.captions[0], Application->Title());
        EXPECT_EQ(original()->Width(), 240);
        EXPECT_EQ(save->InitialDir(), folderBefore);
    }

    errors.messages.clear();
    const std::string missing = (dir.path / "missing.bmp").string();
    // A file that does not exist gives the open error naming the full path.
    open->answer = missing;
    form->tlbtnLoad->Click();
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], "Cannot open file " + missing + ".");

    // A pipe nobody writes to, a link to an endless device: refused at once, the window never waits.
    for (const special_files::SpecialFile& file : special_files::makeSpecialFiles(dir.path)) {
        SCOPED_TRACE(file.what);
        errors.messages.clear();
        // Special files must fail with the same open error as a missing file, leaving the default
        // picture in place.
        open->answer = file.path;
        form->tlbtnLoad->Click();
        ASSERT_EQ(errors.messages.size(), 1u);
        EXPECT_EQ(errors.messages[0], "Cannot open file " + file.path + ".");
        EXPECT_EQ(original()->Width(), 240);
    }

    errors.messages.clear();
    // With no answer, Execute returns false like a cancelled dialog, so nothing changes and no
    // message appears.
    open->answer.reset();
    form->tlbtnLoad->Click();
    EXPECT_TRUE(errors.messages.empty());
    EXPECT_EQ(original()->Width(), 240);
    EXPECT_EQ(save->InitialDir(), folderBefore);
}

TEST_F(FileCommands, AFileNamedAtStartLoadsOnceTheWindowRunsAsLoadWould)
{
    ScratchDir dir;
    fs::create_directories(dir.path / "pics");
    TBitmap bitmap;
    bitmap.SetImage(Dib::create(3, 2, 24));
    const std::string good = (dir.path / "pics" / "photo.bmp").string();
    bitmap.SaveToFile(good);
    const std::string bad = dir.write("notbm.bmp", std::vector<std::uint8_t>(20, 'x')).string();

    CapturedErrors errors;
    form->LoadFileWhenShown(bad);
    EXPECT_TRUE(errors.messages.empty()); // nothing before the event loop runs
    // processEvents runs the queued load, which reports a bad file the same way the Load button
    // does.
    QCoreApplication::processEvents();
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], "Bitmap image is not valid.");
    EXPECT_EQ(original()->Width(), 240); // the default picture stays

    errors.messages.clear();
    form->LoadFileWhenShown(good);
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.messages.empty());
    EXPECT_EQ(original()->Width(), 3);
    // A good file named at start also points the save dialog at its folder, just as Load does.
    EXPECT_EQ(save->InitialDir(), (dir.path / "pics").string());
}

TEST_F(FileCommands, SaveAsWritesABitmapOnlyOnceThereIsAProcessedPicture)
{
    ScratchDir dir;
    CapturedErrors errors;
    // With no processed picture yet, Save As writes nothing even though a name was chosen.
    save->answer = (dir.path / "before").string();
    form->tlbtnSave->Click();
    EXPECT_FALSE(fs::exists(dir.path / "before"));

    form->tlbtnCopy->Click();
    // A .wmf name still gets a bitmap, which is checked by parsing the written file as a BMP.
    save->answer = (dir.path / "copy.wmf").string();
    form->tlbtnSave->Click();
    std::ifstream in(dir.path / "copy.wmf", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const Dib saved = readBmp(bytes);
    EXPECT_TRUE(std::ranges::equal(saved.bits(), original()->Image().bits()));
    EXPECT_EQ(saved.bpp(), 8);

    // A folder that does not exist makes the write fail with the create-file message naming the
    // full path.
    save->answer = (dir.path / "no-such-folder" / "x.bmp").string();
    form->tlbtnSave->Click();
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], "Cannot create file " + *save->answer + ".");

    errors.messages.clear();
    // A cancelled Save As does nothing and shows no message.
    save->answer.reset();
    form->tlbtnSave->Click();
    EXPECT_TRUE(errors.messages.empty());
}
