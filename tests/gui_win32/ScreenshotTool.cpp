// Shows each window of the Win32 program in one interface language on a simulated camera and
// saves a picture of it as the screen shows it (.bmp), for scripts/screenshots.sh --windows.
// Usage: gui_win32_screenshots English|Chinese OUT_DIR
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "WindowScript.h"
#include "device/sim/SimBackend.h"
#include "fx3/BootImageBuilder.h"
#include "res/InterfaceLanguage.h"
#include "res/win32/ResourceText.h"
#include "ui/win32/CCamFlashAgentDlg.h"
#include "upgrade/ui/win32/CProcessDialog.h"

using namespace camflash;
using namespace camflash::test;
namespace fs = std::filesystem;

namespace {

// The window's screen rectangle, frame included, as a 24-bit bitmap file.
bool Save(HWND window, const fs::path& path) {
    // The picture is copied from screen pixels, so the window must be fully painted first: a
    // forced redraw with its children, then a pause and a second pump for drawing that comes
    // later.
    Pump();
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::Sleep(300);
    Pump();
    RECT r;
    ::GetWindowRect(window, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    // This is the context of the whole screen, so the window's screen coordinates serve directly
    // as the source origin, and anything lying over the window is copied too.
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    // The zeroed fields leave the compression at BI_RGB. With 24 bits per pixel there is no colour
    // table, so the pixels can follow this header directly.
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    // A positive height means rows run from bottom to top, both in what GetDIBits delivers and in
    // the file, so nothing is flipped.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    // Bitmap rows are padded to a multiple of four bytes: a width of 101 needs 303 bytes, and (303
    // + 3) & ~3 gives 304.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<char> pixels(static_cast<size_t>(stride) * static_cast<size_t>(height));
    ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    // The stream remembers a failed open or write, so one test covers them all. A missing output
    // folder also ends here as false, since it is not created.
    return static_cast<bool>(out);
}

}  // namespace

// The order of the steps matters: the message box needs an Upgrade click before a file is chosen,
// the progress window one after.
int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gui_win32_screenshots English|Chinese OUT_DIR\n");
        return 2;
    }
    const std::wstring language = argv[1];
    const fs::path out = argv[2];
    const std::wstring suffix = L"-" + language + L".bmp";
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    // Any word but Chinese selects English, while the file names keep the word as given. This
    // precedes the window and the caption lookups below.
    SetInterfaceLanguage(language == L"Chinese" ? Language::Chinese : Language::English);
    CProcessDialog::timerPeriodMs = 200;

    std::string error;
    auto backend = SimBackend::FromText("delay=30", &error);
    const fs::path image = fs::temp_directory_path() / "camflash-screenshot.img";
    {
        const auto bytes = BootImageBuilder::Synthetic(65536);
        // The stream is a temporary that closes at the end of this statement, so the image is
        // complete on disk before the window can use it.
        std::ofstream(image, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    CCamFlashAgentDlg window(*backend, MakeConfigPaths(out.string(), true, nullptr, nullptr),
                             [] { return false; });
    // Answers the file choice with the temporary image, so no user is needed. The path is captured
    // by reference and must outlive the window's use of it.
    window.chooseFile = [&image](HWND) { return std::optional<std::wstring>(image.wstring()); };
    const HWND main = window.Create();
    bool ok = main != nullptr && Save(main, out / (L"windows-main" + suffix));

    // A message box of the main window: Upgrade without a file.
    WindowScript box({{AppTitle(), [&](HWND b) {
                           // Save stands left of && so that the picture is taken even after an
                           // earlier failure, while a false result is kept.
                           ok = Save(b, out / (L"windows-message" + suffix)) && ok;
                           ::PostMessageW(b, WM_COMMAND, IDOK, 0);
                           return true;
                       }}});
    // The script is set up before the click because a sent message returns only once it has been
    // handled, which for a modal box means after it closes.
    box.Run([&] { ::SendDlgItemMessageW(main, CCamFlashAgentDlg::kIdUpgrade, BM_CLICK, 0, 0); });

    // The progress window while it writes and when it has finished.
    ::SendDlgItemMessageW(main, CCamFlashAgentDlg::kIdUpgradeFile, BM_CLICK, 0, 0);
    // Lives outside the handler, which can run many times for one window, so that the picture of
    // the running write is taken once.
    bool running = false;
    WindowScript progress({{ResourceString(162), [&](HWND d) {
                                if (!running) {
                                    running = true;
                                    ok = Save(d, out / (L"windows-progress" + suffix)) && ok;
                                }
                                // A disabled Close button means the write is still going;
                                // returning false leaves this step open for another call.
                                if (!::IsWindowEnabled(::GetDlgItem(d, CProcessDialog::kIdClose)))
                                    return false;
                                ok = Save(d, out / (L"windows-progress-done" + suffix)) && ok;
                                ::PostMessageW(d, WM_COMMAND, CProcessDialog::kIdClose, 0);
                                return true;
                            }}});
    progress.Run(
        [&] { ::SendDlgItemMessageW(main, CCamFlashAgentDlg::kIdUpgrade, BM_CLICK, 0, 0); });

    // The name dialog.
    WindowScript names({{ResourceString(181), [&](HWND d) {
                             ok = Save(d, out / (L"windows-names" + suffix)) && ok;
                             ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
                             return true;
                         }}});
    names.Run([&] { ::SendMessageW(main, WM_COMMAND, 32778, 0); });

    fs::remove(image);
    // Exit codes: 0 when no picture failed, 1 when one did, 2 for wrong arguments.
    return ok ? 0 : 1;
}
