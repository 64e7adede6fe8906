/*
 * Tests the application layer on Qt: the full-stop rule for error text, the title taken from the
 * program path, the message-box path for exceptions, form creation, destruction order, showing,
 * the run loop and the screen cursor. The ErrorBox fixture replaces the global message-box hook
 * with one that records each caption and text, and restores the previous hook afterwards. Because
 * Application and Screen are shared by every test, each test puts back any hook, handler or cursor
 * it changes. Event-loop tests queue work on single-shot timers and always arrange for the loop to
 * exit.
 */
#include "platform/base/ErrorText.h"
#include "platform/base/Messages.h"
#include "platform/controls/ExceptionBoundary.h"
#include "platform/controls/TPanel.h"
#include "platform/controls/TTrackBar.h"
#include "platform/forms/TApplication.h"
#include "platform/forms/TForm.h"
#include "platform/forms/TScreen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Catches what the error box would show, and the boundary's handler with it.
struct ErrorBox : testing::Test {
    // Initialize runs before the hook is swapped. SetMessageBoxHook hands back the hook it
    // replaces, which TearDown restores.
    void SetUp() override
    {
        Application->Initialize();
        previous = Application->SetMessageBoxHook([this](const std::string& caption, const std::string& text) {
            shown.push_back({caption, text});
        });
    }
    void TearDown() override { Application->SetMessageBoxHook(previous); }

    struct Box {
        std::string caption;
        std::string text;
    };
    std::vector<Box> shown;
    TApplication::MessageBoxHook previous;
};

} // namespace

TEST(ErrorText, AddsAFullStopOnlyAfterCharactersAboveIt)
{
    // A full stop is added only when the last character sorts above '.'. So ')' (0x29), '!' and a
    // space are left alone, while '?' (0x3F), '5' and '/' (0x2F) get one. An empty string stays
    // empty.
    const struct {
        const char* message;
        const char* shown;
    } table[] = {
        {"Stream read error", "Stream read error."},
        {"Cannot open file /tmp/x.bmp", "Cannot open file /tmp/x.bmp."},
        {"Unknown picture file extension (.jpg)", "Unknown picture file extension (.jpg)"},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"Really?", "Really?."},
        {"Code 5", "Code 5."},
        {"Trailing space ", "Trailing space "},
        {"Slash/", "Slash/."},
        {"", ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.message);
        EXPECT_EQ(displayMessage(row.message), row.shown);
    }
}

TEST(ApplicationTitle, IsTheFileNameCutAtTheFirstDotWithTheRestLowerCase)
{
    // Only the last path part counts, so "build.d" in a directory is ignored. It is cut at its
    // first dot, and the first character is kept while the rest is lower-cased, so "PALLORIN.EXE"
    // becomes "Pallorin". A leading dot leaves nothing.
    const struct {
        const char* path;
        const char* title;
    } table[] = {
        {"/usr/bin/Pallorin", "Pallorin"},
        {"/opt/PALLORIN.EXE", "Pallorin"},
        {"/home/u/build.d/pallorin-cli", "pallorin-cli"},
        {"/a/b/My.Prog.v2", "My"},
        {"relative", "relative"},
        {"/x/.hidden", ""},
        {"", ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(TApplication::TitleFromPath(row.path), row.title);
    }
    // The test binary's own path gives this title.
    EXPECT_EQ(Application->Title(), "test_ui") << "derived from the running program";
}

TEST_F(ErrorBox, ShowsTheMessageWithTheFullStopRuleUnderTheTitle)
{
    const EFOpenError error(msg::cannotOpenFile("/tmp/none.bmp"));
    // The box caption is the application title, and the text follows the full-stop rule.
    Application->ShowException(&error);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, Application->Title());
    EXPECT_EQ(shown[0].text, "Cannot open file /tmp/none.bmp.");
}

TEST_F(ErrorBox, HandlerExceptionsReachTheBoxExceptAbort)
{
    const struct {
        const char* name;
        std::function<void()> fail;
        std::vector<std::string> texts;
    } table[] = {
        {"abort", [] { throw EAbort("quiet"); }, {}},
        {"read error", [] { throw EReadError(std::string(msg::streamRead)); }, {"Stream read error."}},
        {"extension", [] { throw EInvalidGraphic(msg::unknownExtension("jpg")); },
         {"Unknown picture file extension (.jpg)"}},
        {"out of memory", [] { throw std::bad_alloc(); }, {"Out of memory."}},
        {"runtime error", [] { throw std::runtime_error("odd failure"); }, {"odd failure."}},
        {"nothing", [] {}, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // shown is shared across rows, so it is cleared for each one.
        shown.clear();
        EXPECT_NO_THROW(guarded(row.fail));
        std::vector<std::string> texts;
        for (const auto& box : shown)
            texts.push_back(box.text);
        EXPECT_EQ(texts, row.texts);
    }
}

TEST_F(ErrorBox, AClickHandlerThatThrowsDoesNotEscapeTheEventLoop)
{
    TPanel panel(nullptr);
    panel.OnClick = [](TObject*) { throw EWriteError(std::string(msg::streamWrite)); };
    bool finished = false;
    // finished is set only if Click returns normally inside the loop, which shows that the
    // handler's exception was caught there.
    QTimer::singleShot(0, [&] {
        panel.Click();
        finished = true;
    });
    // Ends exec well after the zero-delay timer has run.
    QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_TRUE(finished);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Stream write error.");
}

namespace {

// createdForm is the pointer handed to CreateForm. The constructor copies it to seenInConstructor,
// which shows whether CreateForm wrote it before constructing.
class RecordingForm;
RecordingForm* createdForm = nullptr;
RecordingForm* seenInConstructor = nullptr;

class RecordingForm : public TForm {
public:
    explicit RecordingForm(TComponent* owner, bool fail = false) : TForm(owner)
    {
        seenInConstructor = createdForm;
        if (fail)
            throw EOutOfResources(std::string(msg::outOfResources));
    }
};

class FailingForm : public RecordingForm {
public:
    explicit FailingForm(TComponent* owner) : RecordingForm(owner, true) {}
};

} // namespace

TEST(CreateForm, StoresTheFormBeforeItsConstructorRunsAndClearsItOnFailure)
{
    const int before = Application->ComponentCount();
    // CreateForm takes the pointer by reference and the application becomes the form's owner, so
    // ComponentCount grows by one.
    Application->CreateForm(createdForm);
    ASSERT_NE(createdForm, nullptr);
    EXPECT_EQ(seenInConstructor, createdForm);
    EXPECT_EQ(Application->ComponentCount(), before + 1);
    // Whether this form became the main form depends on earlier tests, because Application is
    // shared.
    const bool wasMain = Application->MainForm() == createdForm;
    delete createdForm;
    createdForm = nullptr;
    if (wasMain)
        EXPECT_EQ(Application->MainForm(), nullptr) << "a destroyed main form is forgotten";

    FailingForm* failing = nullptr;
    seenInConstructor = nullptr;
    // After a constructor throws, the pointer is null again and the application holds no extra
    // component.
    EXPECT_THROW(Application->CreateForm(failing), EOutOfResources);
    EXPECT_EQ(failing, nullptr);
    EXPECT_EQ(Application->ComponentCount(), before);
}

namespace {

// Records when it is destroyed.
class Probe : public TComponent {
public:
    Probe(TComponent* owner, std::vector<std::string>& log, std::string name)
        : TComponent(owner), m_log(log), m_name(std::move(name))
    {
    }
    ~Probe() override { m_log.push_back(m_name); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

// Same as Probe but as a panel, so it can be given a parent and count as a control. The log it
// writes to must outlive it.
class ProbePanel : public TPanel {
public:
    ProbePanel(TComponent* owner, std::vector<std::string>& log, std::string name)
        : TPanel(owner), m_log(log), m_name(std::move(name))
    {
    }
    ~ProbePanel() override { m_log.push_back(m_name); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

} // namespace

TEST(FormLifetime, DestroysControlsFirstThenOtherComponentsNewestFirst)
{
    std::vector<std::string> log;
    auto* form = new TForm(nullptr);
    auto* outer = new ProbePanel(form, log, "outer panel");
    // All panels are owned by the form. Their parents decide the control tree: outer and second
    // sit on the form and inner sits on outer.
    outer->SetParent(form);
    new Probe(form, log, "open dialog");
    auto* inner = new ProbePanel(form, log, "inner panel");
    inner->SetParent(outer);
    new Probe(form, log, "image list");
    new Probe(form, log, "save dialog");
    auto* second = new ProbePanel(form, log, "second panel");
    second->SetParent(form);
    new Probe(form, log, "gray list");
    // Controls go first, newest first: second, then outer, which takes inner with it. The plain
    // components follow, newest first.
    delete form;
    // A panel starts going before the children it takes with it.
    EXPECT_EQ(log, (std::vector<std::string>{"second panel", "outer panel", "inner panel", "gray list", "save dialog",
                                             "image list", "open dialog"}));
}

TEST(FormShow, RunsOnShowFirstThenCentresOnceAndShows)
{
    TForm form(nullptr);
    // The third and fourth arguments are the width and height used by the centring check below.
    form.SetBounds(186, 103, 549, 363);
    form.SetPosition(TPosition::poScreenCenter);
    bool visibleInOnShow = true;
    form.OnShow = [&](TObject*) {
        visibleInOnShow = form.Widget()->isVisible();
        // The exception goes to the exception handler, and the form is still shown.
        throw EInvalidGraphic("shown anyway");
    };
    int reports = 0;
    // Counts reports in place of the global handler, which is restored straight after Show.
    const ExceptionHandler previous = setExceptionHandler([&](std::exception_ptr) { ++reports; });
    form.Show();
    setExceptionHandler(previous);
    EXPECT_FALSE(visibleInOnShow);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(form.Visible());
    EXPECT_TRUE(form.Widget()->isVisible());
    // Centring uses half the spare screen space, and never goes below 0.
    EXPECT_EQ(form.Left(), std::max(0, (Screen->Width() - 549) / 2));
    EXPECT_EQ(form.Top(), std::max(0, (Screen->Height() - 363) / 2));

    form.Hide();
    form.SetBounds(10, 20, 549, 363);
    form.OnShow = nullptr;
    form.Show();
    EXPECT_EQ(form.Left(), 10) << "only the first showing is placed";
}

// The track bar sits inside a panel. It must still receive focus when Run shows the main form, and
// closing that form must end Run.
TEST(ApplicationRun, FocusesTheFirstTabStopAndEndsWhenTheMainFormCloses)
{
    RecordingForm* form = nullptr;
    Application->Initialize();
    Application->CreateForm(form);
    ASSERT_EQ(Application->MainForm(), form);
    auto* panel = new TPanel(form);
    panel->SetParent(form);
    auto* track = new TTrackBar(form);
    track->SetParent(panel);
    bool focused = false;
    QTimer::singleShot(0, [&] {
        focused = form->Widget()->focusWidget() == track->Widget();
        // Closing the main form is what ends the loop; focus is read first.
        form->Close();
    });
    // A safety net that goes with the test, so it cannot end a later test's loop.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    // Exit code 1 stops a hung loop after five seconds.
    safety.start(5000);
    Application->Run();
    EXPECT_TRUE(focused);
    EXPECT_FALSE(form->Visible());
    delete form;
}

TEST(ScreenCursor, ShowsTheHourglassAndRestoresTheDefault)
{
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The saved value is expected to be crDefault; restoring it removes Qt's override cursor
    // entirely.
    const TCursor saved = Screen->Cursor();
    Screen->SetCursor(crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Screen->SetCursor(crHSplit);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SplitHCursor);
    Screen->SetCursor(saved);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Screen->Cursor(), crDefault);
}
