#include <QApplication>

#include "CCamFlashAgentApp.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    camflash::CCamFlashAgentApp theApp(camflash::CCamFlashAgentApp::DefaultOptions());
    theApp.InitInstance();
    return theApp.exitCode();
}
