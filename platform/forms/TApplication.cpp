/*
 * Holds the one application object, created on first use and reached through Application.
 * Initialize makes sure a QApplication exists, installs the hint style and tooltip colours, and
 * routes handler exceptions to HandleException. CreateForm reports each form to formCreated, and
 * the first one becomes the main form that Run shows and Terminate ends. Errors pass through
 * HandleException to ShowException or showMessageText, which use the hook when one is set and a
 * modal message box otherwise.
 */
#include "platform/forms/TApplication.h"

#include "platform/base/ErrorText.h"
#include "platform/base/Messages.h"
#include "platform/controls/ControlWidget.h"
#include "platform/controls/ExceptionBoundary.h"
#include "platform/forms/TForm.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TGraphic.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QToolTip>
#include <QWidget>

#include <cctype>
#include <climits>
#include <unistd.h>

namespace {

// A function-local static, so the object exists when Application is first initialised, whatever
// the order of static initialisation across files.
TApplication& theApplication()
{
    static TApplication application(nullptr);
    return application;
}

// Hint timing: shown after HintPause, and at once when the pointer moves on to another hinted
// control while one is up or has just gone.
class HintStyle : public QProxyStyle {
public:
    explicit HintStyle(const QString& base) : QProxyStyle(base) {}

    // Only the two tooltip delays are replaced; every other hint comes from the base style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return TApplication::HintPause;
        if (hint == SH_ToolTip_FallAsleepDelay)
            return TApplication::HintHidePause;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

std::string executablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath().toStdString();
    char buffer[PATH_MAX];
    // readlink writes no terminator, so the length it returns bounds the string; a failure gives
    // an empty path.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

TApplication* Application = &theApplication();

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

TApplication::~TApplication()
{
    DestroyComponents();
}

void TApplication::Initialize()
{
    // argc and argv are statics because QApplication keeps references to them for its whole life.
    if (!QApplication::instance()) {
        // No Qt application yet: make one that lives as long as the program.
        static int argc = 1;
        static std::string path = executablePath();
        static char* argv[] = {path.data(), nullptr};
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
    }
    // The program ends through Terminate, not when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QString::fromStdString(Title()));
    // The style is wrapped only once, so a second Initialize does not wrap it again.
    if (!dynamic_cast<HintStyle*>(QApplication::style()))
        QApplication::setStyle(new HintStyle(QApplication::style()->name()));
    QPalette hints = QToolTip::palette();
    hints.setColor(QPalette::ToolTipBase, toQColor(clInfoBk));
    hints.setColor(QPalette::ToolTipText, toQColor(clInfoText));
    QToolTip::setPalette(hints);
    setExceptionHandler([this](std::exception_ptr error) { HandleException(error); });
}

void TApplication::formCreated(TForm* form)
{
    if (!m_mainForm)
        m_mainForm = form;
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    // Clearing the pointer when the main form goes keeps Run from showing, focusing or hiding a
    // destroyed form.
    if (Operation == TOperation::opRemove && AComponent == m_mainForm)
        m_mainForm = nullptr;
}

void TApplication::Run()
{
    if (!m_mainForm)
        return;
    m_running = true;
    m_mainForm->Show();
    // Checked again because Show runs OnShow, which can destroy the form or call Terminate.
    if (m_mainForm && !m_terminated)
        if (TWinControl* first = m_mainForm->FindFirstTabStop())
            first->SetFocus();
    if (!m_terminated)
        QApplication::exec();
    m_running = false;
    // The loop can be run again, as tests do.
    m_terminated = false;
    if (m_mainForm)
        m_mainForm->Hide();
}

void TApplication::Terminate()
{
    m_terminated = true;
    // Outside a running loop only the flag is set, and Run then skips exec.
    if (m_running && QCoreApplication::instance())
        QCoreApplication::quit();
}

const std::string& TApplication::Title() const
{
    if (!m_titleKnown) {
        m_title = TitleFromPath(executablePath());
        m_titleKnown = true;
    }
    return m_title;
}

void TApplication::SetTitle(const std::string& value)
{
    m_title = value;
    m_titleKnown = true;
    if (QCoreApplication::instance())
        QCoreApplication::setApplicationName(QString::fromStdString(value));
}

std::string TApplication::TitleFromPath(const std::string& path)
{
    // "/usr/bin/MyTool.bin" gives "MyTool", then "Mytool".
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    for (std::size_t i = 1; i < name.size(); ++i)
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    return name;
}

void TApplication::SetIcon(TGraphic* icon)
{
    if (!icon || icon->Empty() || !QGuiApplication::instance())
        return;
    QImage image(icon->Width(), icon->Height(), QImage::Format_ARGB32_Premultiplied);
    // Painting onto a transparent image keeps the icon's uncovered pixels clear; the painter's
    // scope ends before the image is converted.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        TCanvas canvas(&painter, Rect(0, 0, icon->Width(), icon->Height()));
        canvas.Draw(0, 0, icon);
    }
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

TApplication::MessageBoxHook TApplication::SetMessageBoxHook(MessageBoxHook hook)
{
    MessageBoxHook previous = std::move(m_messageBoxHook);
    m_messageBoxHook = std::move(hook);
    return previous;
}

void TApplication::showMessageText(const std::string& message)
{
    const std::string text = displayMessage(message);
    if (m_messageBoxHook) {
        m_messageBoxHook(Title(), text);
        return;
    }
    // Without a QApplication and without a hook, the message is dropped.
    if (!QApplication::instance())
        return;
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(Title()), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void TApplication::ShowException(const Exception* E)
{
    showMessageText(E ? E->Message() : std::string());
}

void TApplication::HandleException(TObject*)
{
    HandleException(std::current_exception());
}

void TApplication::HandleException(std::exception_ptr error)
{
    // A null exception_ptr means nothing to show.
    if (!error)
        return;
    // A drag in progress must not go on under the error box.
    if (QApplication::instance())
        if (QWidget* grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
    try {
        // Rethrowing lets the catch clauses sort by type; EAbort comes first so that it is
        // dropped, and bad_alloc comes before std::exception, from which it derives.
        std::rethrow_exception(error);
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowException(&e);
    } catch (const std::bad_alloc&) {
        const EOutOfMemory e{std::string(msg::outOfMemory)};
        ShowException(&e);
    } catch (const std::exception& e) {
        showMessageText(e.what());
    } catch (...) {
        showMessageText("Unknown exception");
    }
}

void TApplication::Guard(const std::function<void()>& fn)
{
    guarded(fn);
}
