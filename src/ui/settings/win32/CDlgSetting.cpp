/*
 * Runs the name dialog as a modal Win32 dialog and serves as the presenter's view. DialogProc ties
 * the window to its object at WM_INITDIALOG, and HandleMessage then turns button commands into
 * presenter calls. Text is UTF-8 on the presenter's side and UTF-16 in the controls, so it is
 * converted on each crossing.
 */
#include "ui/settings/win32/CDlgSetting.h"

#include "platform/win32/WideText.h"
#include "res/DialogTemplates.h"
#include "res/win32/ResourceText.h"

namespace camflash {

CDlgSetting::CDlgSetting(CaptureVideo* device) : presenter_(*this, device) {}

INT_PTR CDlgSetting::DoModal(HWND owner) {
    return ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTemplateNameSetting),
                             owner, &CDlgSetting::DialogProc, reinterpret_cast<LPARAM>(this));
}

// Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find no object in DWLP_USER and
// are left to the default handling.
INT_PTR CALLBACK CDlgSetting::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CDlgSetting*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        // Must come before the presenter's start, which sets texts and reads names through this
        // handle.
        self->hwnd_ = hwnd;
        self->presenter_.OnInitDialog();
        return TRUE;
    }
    auto* self = reinterpret_cast<CDlgSetting*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    return self != nullptr ? self->HandleMessage(message, wParam) : FALSE;
}

INT_PTR CDlgSetting::HandleMessage(UINT message, WPARAM wParam) {
    switch (message) {
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case NameSettingPresenter::kIdQuery:  // the button, and Enter
                    presenter_.OnOk();
                    return TRUE;
                case NameSettingPresenter::kIdCancel:  // Escape and the close box
                    ::EndDialog(hwnd_, IDCANCEL);
                    return TRUE;
                case NameSettingPresenter::kIdSetUvc:
                case NameSettingPresenter::kIdSetUac:
                    // Other notifications from the two buttons are swallowed without writing to
                    // the camera.
                    if (HIWORD(wParam) == BN_CLICKED) presenter_.OnSetName(LOWORD(wParam));
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_DESTROY:
            hwnd_ = nullptr;
            return FALSE;
        default:
            return FALSE;
    }
}

void CDlgSetting::SetText(int controlId, int stringId) {
    const std::wstring text = ResourceString(stringId);
    if (controlId == NameSettingPresenter::kIdCaption) {
        ::SetWindowTextW(hwnd_, text.c_str());
    } else {
        ::SetDlgItemTextW(hwnd_, controlId, text.c_str());
    }
}

void CDlgSetting::SetName(int fieldId, const std::string& utf8) {
    ::SetDlgItemTextW(hwnd_, fieldId, WideFromUtf8(utf8).c_str());
}

// The reported length leaves out the terminating nul, hence the extra character: a 5-character
// name is read into a buffer of 6 and cut back to the 5 copied.
std::string CDlgSetting::Name(int fieldId) const {
    const HWND field = ::GetDlgItem(hwnd_, fieldId);
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(field)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(field, text.data(), static_cast<int>(text.size()))));
    return Utf8FromWide(text);
}

void CDlgSetting::ShowMessage(int stringId) {
    AppMessageBox(hwnd_, ResourceString(stringId), MB_OK);
}

}  // namespace camflash
