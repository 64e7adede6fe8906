#pragma once

#include <memory>

class QApplication;

// The Qt application for the program's lifetime. main() creates one first; when it goes, the
// forms that Application owns are destroyed while Qt is still there, then Qt itself.
//
//     int main(int argc, char** argv)
//     {
//         ApplicationScope scope(argc, argv);
//         try { Application->Initialize(); ... Application->Run(); }
//         catch (Exception& e) { Application->ShowException(&e); }
//         return 0;
//     }
class ApplicationScope {
public:
    ApplicationScope(int& argc, char** argv);
    ~ApplicationScope();
    ApplicationScope(const ApplicationScope&) = delete;
    ApplicationScope& operator=(const ApplicationScope&) = delete;

private:
    std::unique_ptr<QApplication> m_app;
};
