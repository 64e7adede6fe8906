#include "app/FormGrayScale.h"

#include "components/GSImageLists.h"
#include "imaging/Commands.h"
#include "platform/controls/TImage.h"
#include "platform/controls/TStatusBar.h"
#include "platform/controls/TToolBar.h"
#include "platform/controls/TToolButton.h"
#include "platform/controls/TTrackBar.h"
#include "platform/forms/TScreen.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TPicture.h"

#include <cstdio>

TfrmGrayScale* frmGrayScale = nullptr;

TfrmGrayScale::TfrmGrayScale(TComponent* Owner)
    : TForm(Owner)
{
    CreateFromFormDescription();
    GSImageList = new TGSImageList(this);
}

// The controls go with the form, then the other components, the gray list first.
TfrmGrayScale::~TfrmGrayScale() = default;

std::string grayscaleTimerText(std::chrono::milliseconds elapsed)
{
    const auto total = elapsed.count() < 0 ? 0 : elapsed.count();
    const long long minutes = (total / 60000) % 60;
    const long long seconds = (total / 1000) % 60;
    const long long milliseconds = total % 1000;
    char text[256];
    std::snprintf(text, sizeof text, "Grayscale Timer: %d min %0d sec %0d msec", int(minutes), int(seconds),
                  int(milliseconds));
    return text;
}

void TfrmGrayScale::spdbtnGrayScaleClick(TObject* Sender)
{
    // A monotonic clock, so that a change of the wall clock during a conversion cannot give a
    // negative or wrong time.
    const auto start = std::chrono::steady_clock::now();
    const TCursor savedCursor = Screen->Cursor();
    Screen->SetCursor(crHourGlass);
    struct CursorRestore {
        TCursor saved;
        ~CursorRestore() { Screen->SetCursor(saved); }
    } restore{savedCursor};

    imgGrayScale->Picture()->Bitmap();
    GrayscaleCommand(imgOriginal->Picture()->Graphic(), imgGrayScale->Picture()->Bitmap(), trckbrBrightness->Position());

    const auto elapsed = std::chrono::round<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    StatusBar->Panels()->Items(1)->SetText(grayscaleTimerText(elapsed));
}

void TfrmGrayScale::trckbrBrightnessChange(TObject* Sender)
{
    StatusBar->Panels()->Items(0)->SetText(std::to_string(trckbrBrightness->Position()));
}

void TfrmGrayScale::FormShow(TObject* Sender)
{
    GSImageList->SetImageList(imglstToolbar);
    ToolBar->SetImages(GSImageList);
    trckbrBrightnessChange(trckbrBrightness);
}

void TfrmGrayScale::tlbtnCopyClick(TObject* Sender)
{
    m_copyFinished = false;
    CopyCommand(imgOriginal->Picture()->Graphic(), imgGrayScale->Picture()->Bitmap());
    m_copyFinished = true;
}

void TfrmGrayScale::tlbtnMaskClick(TObject* Sender)
{
    // Click() runs Copy inside the event boundary, which has already shown a failure by the time
    // it returns; the mask is made only of a copy that completed.
    m_copyFinished = false;
    tlbtnCopy->Click();
    if (!m_copyFinished)
        return;
    MaskCopiedBitmap(imgGrayScale->Picture()->Bitmap());
}

void TfrmGrayScale::tlbtnExitClick(TObject* Sender)
{
    Close();
}
