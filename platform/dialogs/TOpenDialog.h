#pragma once

#include "platform/base/TComponent.h"

#include <set>
#include <string>

class QFileDialog;

enum class TOpenOption {
    ofReadOnly,
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofShowHelp,
    ofNoValidate,
    ofAllowMultiSelect,
    ofExtensionDifferent,
    ofPathMustExist,
    ofFileMustExist,
    ofCreatePrompt,
    ofShareAware,
    ofNoReadOnlyReturn,
    ofNoTestFileCreate,
    ofEnableSizing,
};
using TOpenOptions = std::set<TOpenOption>;

// A modal file dialog for opening. FileName and FilterIndex (1-based) are offered when it opens
// and hold what the user accepted afterwards; a cancelled dialog changes neither. Without
// ofFileMustExist or ofPathMustExist any name is accepted, and without ofOverwritePrompt
// an existing file is not questioned.
class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* AOwner);
    ~TOpenDialog() override;

    const char* ClassName() const override { return "TOpenDialog"; }

    const std::string& Filter() const { return m_filter; }
    void SetFilter(const std::string& value) { m_filter = value; }
    int FilterIndex() const { return m_filterIndex; }
    void SetFilterIndex(int value) { m_filterIndex = value; }
    const std::string& FileName() const { return m_fileName; }
    void SetFileName(const std::string& value) { m_fileName = value; }
    // Stored without one trailing '/', except for the root.
    const std::string& InitialDir() const { return m_initialDir; }
    void SetInitialDir(const std::string& value);
    const TOpenOptions& Options() const { return m_options; }
    void SetOptions(const TOpenOptions& value) { m_options = value; }
    const std::string& DefaultExt() const { return m_defaultExt; }
    void SetDefaultExt(const std::string& value) { m_defaultExt = value; }
    // Empty: the standard title for opening or saving.
    const std::string& Title() const { return m_title; }
    void SetTitle(const std::string& value) { m_title = value; }

    // Shows the dialog; true when the user accepted a name.
    virtual bool Execute();

protected:
    virtual bool IsSaveDialog() const { return false; }
    // Called with the dialog set up, before it opens.
    virtual void CustomizeDialog(QFileDialog& dialog) {}
    // Called after the dialog has closed, accepted or not.
    virtual void DialogClosed() {}

private:
    std::string m_filter;
    int m_filterIndex = 1;
    std::string m_fileName;
    std::string m_initialDir;
    TOpenOptions m_options{TOpenOption::ofHideReadOnly, TOpenOption::ofEnableSizing};
    std::string m_defaultExt;
    std::string m_title;
};
