#pragma once

#include "platform/base/Exceptions.h"
#include "platform/base/TComponent.h"

#include <exception>
#include <functional>
#include <new>
#include <string>

class TForm;
class TGraphic;

// The program: it owns the forms, runs the event loop and shows errors. Every exception that
// leaves an event handler ends here (HandleException); none crosses Qt's event loop.
class TApplication : public TComponent {
public:
    explicit TApplication(TComponent* AOwner);
    ~TApplication() override;

    const char* ClassName() const override { return "TApplication"; }

    // Sets up hints (500 ms before showing, 2500 ms before hiding, none between hinted controls,
    // on the info-background colour) and routes handler exceptions here. Needs the QApplication
    // to exist; creates one when there is none.
    void Initialize();

    // Creates a form owned by the application. Reference holds the new form before its
    // constructor body runs and is set back to null when the constructor throws; the exception
    // then goes on. The first form created becomes the main form.
    template <class T>
    void CreateForm(T*& Reference)
    {
        void* memory = ::operator new(sizeof(T));
        Reference = static_cast<T*>(memory);
        T* form = nullptr;
        try {
            form = new (memory) T(this);
        } catch (...) {
            Reference = nullptr;
            ::operator delete(memory);
            throw;
        }
        formCreated(form);
    }

    // Shows the main form (OnShow first, then its first placing), focuses its first control in
    // tab order that takes the focus, and runs the event loop until Terminate.
    void Run();
    // Ends the event loop once control returns to it; also when called before Run.
    void Terminate();
    bool Terminated() const { return m_terminated; }

    TForm* MainForm() const { return m_mainForm; }

    // The program file's name, cut at its first '.', all but the first character in lower case.
    const std::string& Title() const;
    void SetTitle(const std::string& value);
    static std::string TitleFromPath(const std::string& path);

    // The icon of every window and of the task-bar entry, drawn from the graphic.
    void SetIcon(TGraphic* icon);

    // The error box: a modal critical message box with the title as caption, one OK button
    // and the message with a full stop added when it ends with a character above '.'.
    void ShowException(const Exception* E);
    // For use inside a catch block: EAbort is dropped, std::bad_alloc shown as "Out of
    // memory", any other exception shown by the error box.
    void HandleException(TObject* Sender);
    void HandleException(std::exception_ptr error);

    // Runs fn inside the exception boundary.
    void Guard(const std::function<void()>& fn);

    // Replaces the error box, for tests and scripted runs. Gets the caption and the text as
    // shown; an empty hook restores the box. Returns the previous hook.
    using MessageBoxHook = std::function<void(const std::string& caption, const std::string& text)>;
    MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

    static constexpr int HintPause = 500;
    static constexpr int HintHidePause = 2500;
    static constexpr int HintShortPause = 0;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void formCreated(TForm* form);
    void showMessageText(const std::string& text);

    TForm* m_mainForm = nullptr;
    bool m_terminated = false;
    bool m_running = false;
    mutable std::string m_title;
    mutable bool m_titleKnown = false;
    MessageBoxHook m_messageBoxHook;
};

extern TApplication* Application;
