// Keeps Wine's desktop process alive for a whole test run. Wine starts that process from the first
// program that opens a window, with that program's standard output; it then outlives the test that
// started it, and ctest waits for the output pipe of that test until the desktop closes (never,
// while a stray window stays). Started first, with its output elsewhere, this one owns it instead.
#include <windows.h>

int main() {
    // A hidden window joins the desktop; the desktop process stays while a member is left.
    const HWND window = ::CreateWindowExW(0, L"STATIC", L"camflash test desktop holder", 0, 0, 0, 0,
                                          0, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) return 1;
    // Ends with the Wine session (wineserver -k at the end of the run).
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    return 0;
}
