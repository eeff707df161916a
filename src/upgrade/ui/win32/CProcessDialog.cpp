/*
 * Runs the progress window as a modal Win32 dialog and links it to its presenter. Window messages
 * go through DialogProc and HandleMessage to the presenter, whose answers come back through the
 * view methods as calls on the window's controls. Both directions rest on hwnd_: it is set on
 * WM_INITDIALOG, cleared on WM_DESTROY, and the view methods do nothing while it is null. The
 * public fields must be filled in before DoModal, because OnInitDialog hands them to the presenter
 * once, just before starting it.
 */
#include "upgrade/ui/win32/CProcessDialog.h"

#include <commctrl.h>

#include <thread>

#include "res/DialogTemplates.h"
#include "res/win32/ResourceText.h"
#include "upgrade/ProgressModel.h"
#include "upgrade/ui/win32/WindowMessageSink.h"

namespace camflash {

int CProcessDialog::timerPeriodMs = kProgressTimerMs;

CProcessDialog::CProcessDialog() : presenter_(*this) {}

// After a normal run WM_DESTROY has already made this call, so OnDestroy must bear being called
// twice. If the dialog could not be created, this is the one call the presenter gets.
CProcessDialog::~CProcessDialog() {
    presenter_.OnDestroy();
}

INT_PTR CProcessDialog::DoModal(HWND owner) {
    // Blocks until EndDialog. `this` travels as the init parameter and comes back as lParam of
    // WM_INITDIALOG.
    return ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTemplateProgress),
                             owner, &CProcessDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CProcessDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CProcessDialog*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        // Must precede OnInitDialog, which sends to the controls and builds the worker's sink from
        // this handle.
        self->hwnd_ = hwnd;
        return self->OnInitDialog() ? TRUE : FALSE;
    }
    // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG; DWLP_USER is still 0
    // then, and they get the default handling.
    auto* self = reinterpret_cast<CProcessDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    return self != nullptr ? self->HandleMessage(message, wParam, lParam) : FALSE;
}

bool CProcessDialog::OnInitDialog() {
    if (icon != nullptr) {
        ::SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        ::SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    ::SendDlgItemMessageW(hwnd_, kIdProgress, PBM_SETRANGE32, 0, 100);
    ::SendDlgItemMessageW(hwnd_, kIdProgress, PBM_SETPOS, 0, 0);
    presenter_.UpgradeMode = UpgradeMode;
    presenter_.pacedUpload = pacedUpload;
    presenter_.filePath = filePath;
    presenter_.device = device;
    presenter_.image = image;
    presenter_.imageName = imageName;
    presenter_.timerPeriodMs = timerPeriodMs;
    // Moved, not copied: set the field again before running the same object a second time.
    presenter_.record = std::move(record);
    presenter_.OnInitDialog(std::make_shared<WindowMessageSink>(hwnd_), std::this_thread::get_id());
    return true;
}

INT_PTR CProcessDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_UPGRADE_PROGRESS:
        case WM_UPGRADE_STATUS:
        case WM_UPGRADE_DEVICE_LOST:
        case WM_UPGRADE_READY:
        case WM_UPGRADE_SEND_FAILED:
        case WM_UPGRADE_OPEN_FAILED:
            presenter_.WindowProc(message, static_cast<uint32_t>(wParam));
            return TRUE;
        case WM_TIMER:
            presenter_.OnTimer(static_cast<int>(wParam));
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case kIdClose:
                    if (HIWORD(wParam) == BN_CLICKED) presenter_.OnClose();
                    return TRUE;
                case IDOK:  // Enter ends the run at any time
                    presenter_.OnOk();
                    return TRUE;
                case IDCANCEL:  // Escape is swallowed
                    return TRUE;
                default:
                    return FALSE;
            }
        // Answering TRUE matters: on FALSE the default dialog procedure would turn the close into
        // IDCANCEL, which is swallowed above.
        case WM_CLOSE:
            presenter_.OnCancel();  // granted only while Close is enabled
            return TRUE;
        case WM_DESTROY:
            // The worker may outlive the window; from here on its reports go nowhere.
            presenter_.OnDestroy();
            // Cleared after OnDestroy, so that a StopTimer made from there still finds the window.
            hwnd_ = nullptr;
            return FALSE;
        default:
            (void)lParam;
            return FALSE;
    }
}

HWND CProcessDialog::StatusLine() const {
    // The status line has no id of its own: it is the window's one static control.
    for (HWND child = ::GetWindow(hwnd_, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        // Longer class names are cut to 15 characters, which cannot make them equal to "Static";
        // if the call fails, the zeroed buffer matches nothing.
        wchar_t className[16] = {};
        ::GetClassNameW(child, className, 16);
        if (::lstrcmpiW(className, L"Static") == 0) {
            return child;
        }
    }
    return nullptr;
}

void CProcessDialog::SetText(int controlId, int stringId) {
    if (hwnd_ == nullptr) return;
    const std::wstring text = ResourceString(stringId);
    if (controlId == ProcessDialogPresenter::kIdCaption) {
        ::SetWindowTextW(hwnd_, text.c_str());
    } else if (controlId == ProcessDialogPresenter::kIdStatusLine) {
        ::SetWindowTextW(StatusLine(), text.c_str());
    } else {
        ::SetDlgItemTextW(hwnd_, controlId, text.c_str());
    }
}

void CProcessDialog::SetBarPosition(int position) {
    if (hwnd_ != nullptr) {
        ::SendDlgItemMessageW(hwnd_, kIdProgress, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    }
}

void CProcessDialog::EnableClose(bool enabled) {
    if (hwnd_ != nullptr) {
        ::EnableWindow(::GetDlgItem(hwnd_, kIdClose), enabled ? TRUE : FALSE);
    }
}

void CProcessDialog::StartTimer(int timerId, int periodMs) {
    if (hwnd_ != nullptr) {
        ::SetTimer(hwnd_, static_cast<UINT_PTR>(timerId), static_cast<UINT>(periodMs), nullptr);
    }
}

void CProcessDialog::StopTimer(int timerId) {
    if (hwnd_ != nullptr) {
        ::KillTimer(hwnd_, static_cast<UINT_PTR>(timerId));
    }
}

void CProcessDialog::EndWindow(int result) {
    // EndDialog just marks the dialog as ended; it is destroyed after the current message returns,
    // so hwnd_ stays valid until WM_DESTROY. The result becomes DoModal's return value.
    if (hwnd_ != nullptr) {
        ::EndDialog(hwnd_, result);
    }
}

}  // namespace camflash
