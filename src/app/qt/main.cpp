#include <QApplication>

#include "app/qt/CCamFlashAgentApp.h"
#include "platform/SignalDeferral.h"

int main(int argc, char* argv[]) {
    // A logout or kill while the camera is written waits for the write to end, then takes
    // effect; at any other time it acts at once.
    camflash::SignalDeferral::Install("CamFlashAgent", camflash::SignalDeferral::AfterWrite::Raise);
    QApplication app(argc, argv);
    // Ties the windows to the installed desktop entry (its icon and name in the shell).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.camflash.CamFlashAgent"));
    camflash::CCamFlashAgentApp theApp(camflash::CCamFlashAgentApp::DefaultOptions());
    theApp.InitInstance();
    return theApp.exitCode();
}
