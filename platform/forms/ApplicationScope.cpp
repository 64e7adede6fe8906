#include "platform/forms/ApplicationScope.h"

#include "platform/forms/TApplication.h"

#include <QApplication>

ApplicationScope::ApplicationScope(int& argc, char** argv)
{
    if (!QApplication::instance())
        m_app = std::make_unique<QApplication>(argc, argv);
}

ApplicationScope::~ApplicationScope()
{
    // Forms hold widgets; they go while Qt is still up.
    Application->DestroyComponents();
}
