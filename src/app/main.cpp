#include <QApplication>

#include "CCamFlashAgentApp.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Ties the windows to the installed desktop entry (its icon and name in the shell).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.camflash.CamFlashAgent"));
    camflash::CCamFlashAgentApp theApp(camflash::CCamFlashAgentApp::DefaultOptions());
    theApp.InitInstance();
    return theApp.exitCode();
}
