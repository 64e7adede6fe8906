#include "app/FormGrayScale.h"
#include "app/Pictures.h"

#include "platform/base/Exceptions.h"
#include "platform/forms/ApplicationScope.h"
#include "platform/forms/TApplication.h"
#include "platform/graphics/TIcon.h"

// The program takes no arguments of its own; it ends with status 0, also after an error at start.
int main(int argc, char** argv)
{
    ApplicationScope scope(argc, argv);
    try {
        TIcon icon;
        icon.LoadFromBytes(embeddedFile("mainicon.ico"));
        Application->SetIcon(&icon);
        Application->Initialize();
        Application->CreateForm(frmGrayScale);
        Application->Run();
    } catch (Exception& exception) {
        Application->ShowException(&exception);
    }
    return 0;
}
