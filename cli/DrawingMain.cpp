#include "cli/Cli.h"
#include "cli/core/StopSignals.h"
#include "platform/metafile/MetafileRenderer.h"

#include <QGuiApplication>

#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>

// pallorin-cli's whole run with drawing, loaded by the program for what it cannot do alone; it
// starts from the arguments as if it were the program itself.
extern "C" __attribute__((visibility("default"))) int pallorin_cli_drawing_main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    removeTemporaryFilesOnSignals();
    const std::vector<std::string> args(argv + 1, argv + argc);

    // Qt is started only for pictures that are drawn through it.
    static int qtArgc = 1;
    std::unique_ptr<QGuiApplication> application;
    CliEnvironment environment;
    environment.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    environment.in = &std::cin;
    environment.needGui = [&] {
        if (application || QGuiApplication::instance())
            return;
        // Standard error carries only our one-line messages and the progress bar.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtFatalMsg)
                std::cerr << "pallorin-cli: " << text.toStdString() << '\n';
        });
        application = startDrawingApplication(qtArgc, argv);
    };
    const int status = runCli(args, std::cout, std::cerr, environment);
    std::cout.flush();
    return status;
}
