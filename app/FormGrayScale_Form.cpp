// The window's form description: every control and component with its parent, alignment,
// position and settings, kept as data in the order the window creates them.

#include "app/FormGrayScale.h"
#include "app/Pictures.h"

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
#include "platform/forms/TScreen.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TPicture.h"

#include <functional>
#include <memory>
#include <type_traits>

namespace {

using Form = TfrmGrayScale;

// Creates the control of a field with the window as owner and stores it in the field.
template <auto Field>
TControl* create(Form& form)
{
    using Control = std::remove_pointer_t<std::remove_reference_t<decltype(form.*Field)>>;
    auto* control = new Control(&form);
    form.*Field = control;
    return control;
}

struct ControlRow {
    const char* name;
    TControl* (*make)(Form&);
    const char* parent;         // nullptr: the window itself
    TAlign align;
    TRect bounds;               // left, top, right, bottom within the parent's client area
    std::function<void(Form&)> settings;
};

constexpr TRect box(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }

// clang-format off
// Parents come before their children; the tool bar goes into the cool bar's band.
const ControlRow controlRows[] = {
    //  Control                 Class                            Parent                   Align           Position
    {"CoolBar",             create<&Form::CoolBar>,             nullptr,                TAlign::alTop,    box(0, 0, 541, 55),
        [](Form& f) { f.CoolBar->SetAutoSize(true); }},
    {"ToolBar",             create<&Form::ToolBar>,             "CoolBar",              TAlign::alNone,   box(9, 0, 524, 51),
        [](Form& f) {
            f.ToolBar->SetButtonWidth(54);
            f.ToolBar->SetButtonHeight(45);
            f.ToolBar->SetBorderWidth(1);
            f.ToolBar->SetEdgeBorders(0);
            f.ToolBar->SetFlat(true);
            f.ToolBar->SetShowCaptions(true);
            f.ToolBar->SetShowHint(true);
            f.ToolBar->SetParentShowHint(false);
            f.ToolBar->SetCaption("ToolBar");
            f.ToolBar->SetTabOrder(0);
            f.ToolBar->SetWrapable(true);
        }},
    {"Panel1",              create<&Form::Panel1>,              nullptr,                TAlign::alBottom, box(0, 310, 541, 26),
        [](Form& f) {
            f.Panel1->SetBevelOuter(TPanelBevel::bvNone);
            f.Panel1->SetBorderWidth(2);
            f.Panel1->SetCaption("");
            f.Panel1->SetTabOrder(1);
        }},
    {"pnlBrightness",       create<&Form::pnlBrightness>,       "Panel1",               TAlign::alLeft,   box(2, 2, 199, 22),
        [](Form& f) {
            f.pnlBrightness->SetBevelOuter(TPanelBevel::bvNone);
            f.pnlBrightness->SetBorderWidth(4);
            f.pnlBrightness->SetCaption("pnlBrightness");
            f.pnlBrightness->SetTabOrder(0);
        }},
    {"Label1",              create<&Form::Label1>,              "pnlBrightness",        TAlign::alLeft,   box(4, 4, 38, 14),
        [](Form& f) {
            f.Label1->SetAutoSize(false);
            f.Label1->SetCaption("Darker ");
            f.Label1->SetAlignment(TAlignment::taCenter);
        }},
    {"Label2",              create<&Form::Label2>,              "pnlBrightness",        TAlign::alRight,  box(158, 4, 37, 14),
        [](Form& f) {
            f.Label2->SetAutoSize(false);
            f.Label2->SetCaption("Lighter ");
            f.Label2->SetAlignment(TAlignment::taCenter);
        }},
    {"trckbrBrightness",    create<&Form::trckbrBrightness>,    "pnlBrightness",        TAlign::alClient, box(42, 4, 116, 14),
        [](Form& f) {
            TTrackBar* t = f.trckbrBrightness;
            t->SetOrientation(TTrackBarOrientation::trHorizontal);
            t->SetMin(-127);
            t->SetMax(127);
            t->SetPosition(0);
            t->SetFrequency(32);
            t->SetTickStyle(TTickStyle::tsNone);
            t->SetTickMarks(TTickMark::tmBottomRight);
            t->SetThumbLength(12);
            t->SetSelStart(0);
            t->SetSelEnd(0);
            t->SetLineSize(1);
            t->SetPageSize(2);
            t->SetTabStop(true);
            t->SetTabOrder(0);
            t->OnChange = [&f](TObject* Sender) { f.trckbrBrightnessChange(Sender); };
        }},
    {"StatusBar",           create<&Form::StatusBar>,           "Panel1",               TAlign::alClient, box(201, 2, 338, 22),
        [](Form& f) { f.StatusBar->SetSimplePanel(false); }},
    {"grpbxOriginalImage",  create<&Form::grpbxOriginalImage>,  nullptr,                TAlign::alLeft,   box(0, 55, 265, 255),
        [](Form& f) {
            f.grpbxOriginalImage->SetCaption("Original Image");
            f.grpbxOriginalImage->SetTabOrder(2);
        }},
    {"pnlOriginalImage",    create<&Form::pnlOriginalImage>,    "grpbxOriginalImage",   TAlign::alClient, box(2, 15, 261, 238),
        [](Form& f) {
            f.pnlOriginalImage->SetBevelInner(TPanelBevel::bvLowered);
            f.pnlOriginalImage->SetBevelOuter(TPanelBevel::bvNone);
            f.pnlOriginalImage->SetBorderWidth(4);
            f.pnlOriginalImage->SetCaption("");
            f.pnlOriginalImage->SetTabOrder(0);
        }},
    {"imgOriginal",         create<&Form::imgOriginal>,         "pnlOriginalImage",     TAlign::alClient, box(5, 5, 251, 228),
        [](Form& f) {
            f.imgOriginal->SetCenter(true);
            f.imgOriginal->SetAutoSize(true);
            f.imgOriginal->SetStretch(false);
            f.imgOriginal->SetTransparent(false);
            f.imgOriginal->Picture()->SetGraphic(loadDefaultPicture());
        }},
    {"Splitter1",           create<&Form::Splitter1>,           nullptr,                TAlign::alLeft,   box(265, 55, 3, 255),
        [](Form& f) {
            f.Splitter1->SetCursor(crHSplit);
            f.Splitter1->SetMinSize(30);
            f.Splitter1->SetResizeStyle(TResizeStyle::rsPattern);
            f.Splitter1->SetBeveled(false);
        }},
    {"grpbxGrayScaleImage", create<&Form::grpbxGrayScaleImage>, nullptr,                TAlign::alClient, box(268, 55, 273, 255),
        [](Form& f) {
            f.grpbxGrayScaleImage->SetCaption("Processed Bitmap");
            f.grpbxGrayScaleImage->SetTabOrder(3);
        }},
    {"pnlGrayScaleImage",   create<&Form::pnlGrayScaleImage>,   "grpbxGrayScaleImage",  TAlign::alClient, box(2, 15, 269, 238),
        [](Form& f) {
            f.pnlGrayScaleImage->SetBevelInner(TPanelBevel::bvLowered);
            f.pnlGrayScaleImage->SetBevelOuter(TPanelBevel::bvNone);
            f.pnlGrayScaleImage->SetBorderWidth(4);
            f.pnlGrayScaleImage->SetCaption("");
            f.pnlGrayScaleImage->SetTabOrder(0);
        }},
    {"imgGrayScale",        create<&Form::imgGrayScale>,        "pnlGrayScaleImage",    TAlign::alClient, box(5, 5, 259, 228),
        [](Form& f) {
            f.imgGrayScale->SetCenter(true);
            f.imgGrayScale->SetAutoSize(false);
            f.imgGrayScale->SetStretch(false);
            f.imgGrayScale->SetTransparent(false);
        }},
};

struct ToolButtonRow {
    int left;
    TToolButton* Form::*field;
    const char* name;
    TToolButtonStyle style;
    int width;                  // separators; buttons take the tool bar's ButtonWidth
    const char* caption;
    int imageIndex;
    const char* hint;
    void (Form::*onClick)(TObject*);
};

// Left to right.
const ToolButtonRow toolButtonRows[] = {
    // Left  Button                                Kind                          Width  Caption        ImageIndex
    //       Hint                                                                                        OnClick
    {0,   &Form::tlbtnLoad,      "tlbtnLoad",      TToolButtonStyle::tbsButton,    0, "Load",        0,
          "Load an image in any supported format (icon, bitmap, metafile)",                           &Form::spdbtnLoadClick},
    {54,  &Form::tlbtnSave,      "tlbtnSave",      TToolButtonStyle::tbsButton,    0, "Save As",     1,
          "Save the processed image as a bitmap regardless of the original format",                   &Form::tlbtnSaveClick},
    {108, &Form::ToolButton4,    "ToolButton4",    TToolButtonStyle::tbsSeparator, 8, "ToolButton4", 3,
          "",                                                                                         nullptr},
    {116, &Form::tlbtnCopy,      "tlbtnCopy",      TToolButtonStyle::tbsButton,    0, "Copy",        3,
          "Copy the image into a bitmap using a transparent color regardless of the original format", &Form::tlbtnCopyClick},
    {170, &Form::tlbtnMask,      "tlbtnMask",      TToolButtonStyle::tbsButton,    0, "Mask",        5,
          "Generate a monochrome bitmap of the type used to determine transparency",                  &Form::tlbtnMaskClick},
    {224, &Form::tlbtnGrayScale, "tlbtnGrayScale", TToolButtonStyle::tbsButton,    0, "Grayscale",   2,
          "Grayscale the image as a bitmap ",                                                         &Form::spdbtnGrayScaleClick},
    {278, &Form::ToolButton1,    "ToolButton1",    TToolButtonStyle::tbsSeparator, 8, "ToolButton1", 4,
          "",                                                                                         nullptr},
    {286, &Form::tlbtnExit,      "tlbtnExit",      TToolButtonStyle::tbsButton,    0, "Exit",        4,
          "Close the application",                                                                    &Form::tlbtnExitClick},
};

struct StatusPanelRow {
    TStatusPanelBevel bevel;
    int width;
};

const StatusPanelRow statusPanelRows[] = {
    {TStatusPanelBevel::pbNone, 28},        // brightness
    {TStatusPanelBevel::pbLowered, 50},     // timer; the last panel reaches the end of the bar
};

const char* const openPictureFilter =
    "All (*.bmp;*.ico;*.emf;*.wmf)|*.bmp;*.ico;*.emf;*.wmf|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|"
    "Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf";
const char* const savePictureFilter =
    "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf|"
    "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|"
    "Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf";
// clang-format on

constexpr int designPixelsPerInch = 96;
constexpr int designTextHeight = 13;

} // namespace

void TfrmGrayScale::CreateFromFormDescription()
{
    SetName("frmGrayScale");
    SetCaption("Pallorin");
    SetBounds(186, 103, 549, 363);
    SetPosition(TPosition::poScreenCenter);
    SetColor(clBtnFace);
    Font()->SetName("MS Sans Serif");
    Font()->SetHeight(-11);
    Font()->SetColor(clWindowText);
    OnShow = [this](TObject* Sender) { FormShow(Sender); };

    DisableAlign();
    for (const ControlRow& row : controlRows) {
        TControl* control = row.make(*this);
        control->SetName(row.name);
        if (!row.parent)
            control->SetParent(this);
        else if (std::string_view(row.parent) != "CoolBar")
            control->SetParent(static_cast<TWinControl*>(FindComponent(row.parent)));
        control->SetAlign(row.align);
        control->SetBounds(row.bounds.Left, row.bounds.Top, row.bounds.Width(), row.bounds.Height());
        if (row.settings)
            row.settings(*this);
    }

    // The cool bar's one band holds the tool bar.
    TCoolBand* band = CoolBar->Bands()->Add();
    band->SetControl(ToolBar);
    band->SetMinHeight(51);
    band->SetWidth(537);
    band->SetImageIndex(-1);
    band->SetText("");
    band->SetBreak(true);
    band->SetFixedSize(false);

    for (const ToolButtonRow& row : toolButtonRows) {
        auto* button = new TToolButton(this);
        this->*row.field = button;
        button->SetName(row.name);
        button->SetParent(ToolBar);
        button->SetStyle(row.style);
        button->SetBounds(row.left, 0, row.width ? row.width : ToolBar->ButtonWidth(), ToolBar->ButtonHeight());
        button->SetCaption(row.caption);
        button->SetImageIndex(row.imageIndex);
        button->SetHint(row.hint);
        if (row.onClick)
            button->OnClick = [this, handler = row.onClick](TObject* Sender) { (this->*handler)(Sender); };
    }

    for (const StatusPanelRow& row : statusPanelRows) {
        TStatusPanel* panel = StatusBar->Panels()->Add();
        panel->SetBevel(row.bevel);
        panel->SetWidth(row.width);
        panel->SetStyle(TStatusPanelStyle::psText);
        panel->SetAlignment(TAlignment::taLeftJustify);
    }

    // Non-visual components, after the controls.
    OpenPictureDialog = new TOpenPictureDialog(this);
    OpenPictureDialog->SetName("OpenPictureDialog");
    OpenPictureDialog->SetFilter(openPictureFilter);

    imglstToolbar = new TImageList(this, 25, 25);
    imglstToolbar->SetName("imglstToolbar");
    addToolbarPictures(imglstToolbar);

    SavePictureDialog = new TSavePictureDialog(this);
    SavePictureDialog->SetName("SavePictureDialog");
    SavePictureDialog->SetFilter(savePictureFilter);

    ToolBar->SetImages(imglstToolbar);
    ToolBar->SetHotImages(imglstToolbar);

    // Laid out for a font whose characters are 13 pixels high at 96 pixels per inch. With other
    // fonts or resolutions the font follows the resolution and the layout the text height.
    const int pixelsPerInch = Screen->PixelsPerInch();
    if (pixelsPerInch != designPixelsPerInch)
        Font()->SetHeight(-11 * pixelsPerInch / designPixelsPerInch);
    const int textHeight = TextHeight();
    if (textHeight != designTextHeight) {
        const int fontHeight = Font()->Height();
        ScaleBy(textHeight, designTextHeight);
        Font()->SetHeight(fontHeight);
    }
    EnableAlign();
}
