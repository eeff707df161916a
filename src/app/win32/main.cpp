/*
 * Runs the Windows program by building the application object, letting InitInstance do the whole
 * run and returning its exit code.
 */
#include <windows.h>

#include "app/win32/CCamFlashAgentApp.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    camflash::CCamFlashAgentApp theApp;
    theApp.InitInstance();
    return theApp.exitCode();
}
