#include "ui/win32/CCamFlashAgentDlg.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dbt.h>

#include "device/HotplugMonitor.h"
#include "platform/win32/WideText.h"
#include "res/DialogTemplates.h"
#include "res/StringTable.h"
#include "res/win32/ResourceText.h"
#include "ui/settings/win32/CDlgSetting.h"
#include "upgrade/UpgradeRunner.h"
#include "upgrade/ui/win32/CProcessDialog.h"

namespace camflash {

namespace {

// The interface class of video capture devices (KSCATEGORY_CAPTURE).
constexpr GUID kCaptureCategory = {
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr UINT kHotplugPollMs = 100;

// The length leaves out the terminating nul, so the buffer is one longer: 5 characters are read
// into 6 and the copied count cuts the string back to 5.
std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace

std::wstring UpgradeFileFilter() {
    // Label and pattern pairs, each ended by a NUL; the list ends with an empty label.
    static constexpr wchar_t kImages[] = L"QVX Files(*.img)\0*.img\0";
    std::wstring filter(kImages, sizeof kImages / sizeof kImages[0] - 1);
    filter += ResourceString(kStringPackageFilter);
    filter += L'\0';
    filter += L"*.cab";
    filter += L'\0';
    filter += L'\0';
    return filter;
}

std::optional<std::wstring> ChooseUpgradeFile(HWND owner) {
    std::wstring file(32768, L'\0');
    const std::wstring filter = UpgradeFileFilter();
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    if (!::GetOpenFileNameW(&dialog)) {
        return std::nullopt;
    }
    file.resize(::lstrlenW(file.c_str()));
    return file;
}

CCamFlashAgentDlg::CCamFlashAgentDlg(DeviceBackend& backend, ConfigPaths configPaths,
                                     Launcher launcher)
    : chooseFile(&ChooseUpgradeFile),
      launcher_(std::move(launcher)),
      presenter_(*this, backend, std::move(configPaths)) {}

// A window from Create is only hidden by EndDialog, so it is destroyed here. DestroyWindow sends
// WM_DESTROY at once: OnDestroy runs while the members still exist and clears hwnd_.
CCamFlashAgentDlg::~CCamFlashAgentDlg() {
    if (hwnd_ != nullptr) {
        ::DestroyWindow(hwnd_);
    }
}

INT_PTR CCamFlashAgentDlg::DoModal() {
    // Set before the dialog starts, as DialogBoxParamW returns only after it has ended and
    // EndDialog needs the right mode until then.
    modal_ = true;
    return ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTemplateMain), nullptr,
                             &CCamFlashAgentDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

// The caller runs the message loop. WM_INITDIALOG stores the handle during the creating call, so
// hwnd_ tells whether the window exists.
HWND CCamFlashAgentDlg::Create() {
    modal_ = false;
    ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTemplateMain), nullptr,
                         &CCamFlashAgentDlg::DialogProc, reinterpret_cast<LPARAM>(this));
    if (hwnd_ != nullptr) {
        ::ShowWindow(hwnd_, SW_SHOWNORMAL);
    }
    return hwnd_;
}

INT_PTR CALLBACK CCamFlashAgentDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CCamFlashAgentDlg*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        self->hwnd_ = hwnd;
        return self->OnInitDialog() ? TRUE : FALSE;
    }
    auto* self = reinterpret_cast<CCamFlashAgentDlg*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    return self != nullptr ? self->HandleMessage(message, wParam, lParam) : FALSE;
}

bool CCamFlashAgentDlg::OnInitDialog() {
    ::SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(AppIcon(true)));
    ::SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(AppIcon(false)));

    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kCaptureCategory;
    // Without the registration arrivals and removals are not seen; nothing else depends on it.
    deviceNotification_ =
        ::RegisterDeviceNotificationW(hwnd_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);

    // Comes after the registration, so that a device arriving while the presenter starts is still
    // announced to this window.
    presenter_.OnInitDialog();
    if (presenter_.hotplugMonitor() != nullptr) {
        ::SetTimer(hwnd_, kTimerHotplug, kHotplugPollMs, nullptr);
    }
    return true;  // the focus goes to the first control that takes it
}

// Runs during WM_DESTROY, while the handle can still be used to stop the timer. hwnd_ is cleared
// last, which also keeps the destructor from destroying the window a second time.
void CCamFlashAgentDlg::OnDestroy() {
    ::KillTimer(hwnd_, kTimerHotplug);
    if (deviceNotification_ != nullptr) {
        ::UnregisterDeviceNotification(deviceNotification_);
        deviceNotification_ = nullptr;
    }
    if (toolTip_ != nullptr) {
        ::DestroyWindow(toolTip_);
        toolTip_ = nullptr;
    }
    hwnd_ = nullptr;
}

INT_PTR CCamFlashAgentDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            // OnCommand sees only an id, so the list's other notifications, such as CBN_DROPDOWN,
            // are swallowed here rather than passed on as commands.
            if (id == kIdDeviceList) {
                if (code == CBN_SELCHANGE) presenter_.OnDeviceSelChange();
                return TRUE;
            }
            if (id == IDOK || id == IDCANCEL) {
                return TRUE;  // IDOK never closes the window; IDCANCEL here is Escape
            }
            // Only a click may start these two commands. BN_CLICKED is 0, the code a menu choice
            // carries too, so a menu item with the same id also passes.
            if ((id == kIdUpgrade || id == kIdUpgradeFile) && code != BN_CLICKED) {
                return TRUE;
            }
            return presenter_.OnCommand(id) ? TRUE : FALSE;
        }
        // The default handling would turn this message into IDCANCEL, which is ignored above, and
        // the close box would do nothing.
        case WM_CLOSE:
            // The close box; refused while a worker still uses the device object.
            if (presenter_.CanClose()) EndDialog();
            return TRUE;
        case WM_DEVICECHANGE:
            OnDeviceChange(wParam, lParam);
            ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, FALSE);
            return TRUE;
        case WM_TIMER:
            // The poll timer shares its id range with the timers the presenter starts through
            // SetTimer, so the presenter must not use this id.
            if (wParam == kTimerHotplug) {
                ReadHotplugEvents();
            } else {
                presenter_.OnTimer(static_cast<int>(wParam));
            }
            return TRUE;
        case WM_UPGRADE_DEVICE_LOST:
            presenter_.WindowProc(message, static_cast<uint32_t>(wParam));
            return TRUE;
        case kLookForRecoveryMessage:
            presenter_.WarnOfCamerasInRecovery();
            return TRUE;
        case WM_DESTROY:
            OnDestroy();
            return FALSE;
        default:
            return FALSE;
    }
}

void CCamFlashAgentDlg::OnDeviceChange(WPARAM event, LPARAM data) {
    // A device in the ROM bootloader is no capture device, and without a driver it has no
    // interface to announce: the only word of its arrival is this broadcast to every top-level
    // window. The look is posted, so that a box it shows does not hold up the broadcast.
    if (event == DBT_DEVNODES_CHANGED) {
        ::PostMessageW(hwnd_, kLookForRecoveryMessage, 0, 0);
        return;
    }
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    // The data has the interface layout only when its header says so, hence the check before the
    // larger cast.
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
    const auto* broadcast = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(data);
    if (::IsEqualGUID(broadcast->dbcc_classguid, kCaptureCategory)) {
        presenter_.OnDeviceChange();
    }
}

// The count is fixed before the first call: three waiting events give three calls of
// OnDeviceChange, and events that come meanwhile are left for a later tick.
void CCamFlashAgentDlg::ReadHotplugEvents() {
    HotplugMonitor* monitor = presenter_.hotplugMonitor();
    if (monitor == nullptr || !monitor->Wait(0)) return;
    for (std::size_t n = monitor->ReadEvents().size(); n > 0; --n) {
        presenter_.OnDeviceChange();
    }
}

void CCamFlashAgentDlg::SetCaption(const std::string& text) {
    ::SetWindowTextW(hwnd_, WideFromUtf8(text).c_str());
}

void CCamFlashAgentDlg::SetControlText(int controlId, const std::string& text) {
    ::SetDlgItemTextW(hwnd_, controlId, WideFromUtf8(text).c_str());
}

void CCamFlashAgentDlg::SetToolTip(int controlId, const std::string& text) {
    const HWND control = ::GetDlgItem(hwnd_, controlId);
    if (control == nullptr) return;
    if (toolTip_ == nullptr) {
        toolTip_ = ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                     hwnd_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    }
    std::wstring wide = WideFromUtf8(text);
    // hwnd and uId together identify a tool, so the delete below removes the tip set earlier for
    // this control. A new text then replaces it, and an empty text leaves the control without one.
    // TTF_SUBCLASS lets the tooltip window watch the control's mouse messages by itself.
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = hwnd_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = wide.data();
    ::SendMessageW(toolTip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    if (!wide.empty()) {
        ::SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void CCamFlashAgentDlg::ShowControl(int controlId, bool shown) {
    ::ShowWindow(::GetDlgItem(hwnd_, controlId), shown ? SW_SHOW : SW_HIDE);
}

void CCamFlashAgentDlg::EnableControl(int controlId, bool enabled) {
    ::EnableWindow(::GetDlgItem(hwnd_, controlId), enabled ? TRUE : FALSE);
}

void CCamFlashAgentDlg::EnableCommand(int commandId, bool enabled) {
    if (HMENU menu = ::GetMenu(hwnd_)) {
        ::EnableMenuItem(menu, static_cast<UINT>(commandId),
                         MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    }
}

// CB_SETCURSEL sends no CBN_SELCHANGE, so filling the list does not call back into
// OnDeviceSelChange. A `selected` of -1 leaves no row selected.
void CCamFlashAgentDlg::SetDeviceRows(const std::vector<std::string>& names, int selected) {
    const HWND list = ::GetDlgItem(hwnd_, kIdDeviceList);
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    // At explicit positions, so that the list's sort style leaves them where the presenter puts
    // them.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::wstring name = WideFromUtf8(names[i]);
        ::SendMessageW(list, CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(name.c_str()));
    }
    ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void CCamFlashAgentDlg::SelectDevice(int row) {
    ::SendDlgItemMessageW(hwnd_, kIdDeviceList, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
}

int CCamFlashAgentDlg::SelectedDevice() const {
    const LRESULT row = ::SendDlgItemMessageW(hwnd_, kIdDeviceList, CB_GETCURSEL, 0, 0);
    return row == CB_ERR ? -1 : static_cast<int>(row);
}

std::string CCamFlashAgentDlg::FilePath() const {
    return Utf8FromWide(WindowText(::GetDlgItem(hwnd_, kIdFilePath)));
}

void CCamFlashAgentDlg::SetFilePath(const std::string& path) {
    ::SetDlgItemTextW(hwnd_, kIdFilePath, WideFromUtf8(path).c_str());
}

bool CCamFlashAgentDlg::ShowMessage(int stringId, Buttons buttons) {
    if (buttons == Buttons::YesNo)
        return AppMessageBox(hwnd_, ResourceString(stringId), MB_ICONQUESTION | MB_YESNO) == IDYES;
    const UINT style = MB_ICONWARNING | (buttons == Buttons::OkCancel ? MB_OKCANCEL : MB_OK);
    return AppMessageBox(hwnd_, ResourceString(stringId), style) == IDOK;
}

bool CCamFlashAgentDlg::ShowMessageText(int, const std::string& text, Buttons buttons) {
    const std::wstring shown = WideFromUtf8(text);
    if (buttons == Buttons::YesNo)
        return AppMessageBox(hwnd_, shown, MB_ICONQUESTION | MB_YESNO) == IDYES;
    const UINT style = MB_ICONWARNING | (buttons == Buttons::OkCancel ? MB_OKCANCEL : MB_OK);
    return AppMessageBox(hwnd_, shown, style) == IDOK;
}

std::optional<std::string> CCamFlashAgentDlg::ChooseFile() {
    if (!chooseFile) return std::nullopt;
    const std::optional<std::wstring> chosen = chooseFile(hwnd_);
    if (!chosen) return std::nullopt;
    return Utf8FromWide(*chosen);
}

void CCamFlashAgentDlg::SetTimer(int id, int milliseconds) {
    ::SetTimer(hwnd_, static_cast<UINT_PTR>(id), static_cast<UINT>(milliseconds), nullptr);
}

void CCamFlashAgentDlg::KillTimer(int id) {
    ::KillTimer(hwnd_, static_cast<UINT_PTR>(id));
}

std::shared_ptr<UpgradeRunner> CCamFlashAgentDlg::RunProgress(const UpgradeRequest& request) {
    CProcessDialog dialog;
    dialog.icon = AppIcon(false);
    dialog.UpgradeMode = request.mode;
    dialog.filePath = request.filePath;
    dialog.device = request.device;
    dialog.image = request.image;
    dialog.imageName = request.imageName;
    dialog.record = request.record;
    progress_ = &dialog;
    dialog.DoModal(hwnd_);
    progress_ = nullptr;
    return dialog.worker();
}

// Dropped when no progress window is open. It is sent rather than posted, so the dialog has
// handled it when this returns.
void CCamFlashAgentDlg::SendToProgress(uint32_t message, uint32_t wParam) {
    if (progress_ != nullptr && progress_->hwnd() != nullptr) {
        ::SendMessageW(progress_->hwnd(), message, wParam, 0);
    }
}

void CCamFlashAgentDlg::RunNameDialog(CaptureVideo* device) {
    CDlgSetting dialog(device);
    dialog.DoModal(hwnd_);
}

void CCamFlashAgentDlg::WaitForWorker(const UpgradeRunner& worker) {
    // Painted but out of the user's reach until the worker has let the device object go.
    ::EnableWindow(hwnd_, FALSE);
    // No handle is waited on, so running() is looked at again after about 20 ms at the latest, or
    // sooner when messages arrive. Dispatching them keeps the window painted and its timers
    // running.
    while (worker.running()) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The quit message has been taken out of the queue, so it is posted again for the
            // outer message loop. Without the break this inner loop would fetch it again and again
            // and never get back to running().
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    ::EnableWindow(hwnd_, TRUE);
}

// An empty launcher counts as a failed start.
bool CCamFlashAgentDlg::StartNewCopy() {
    return launcher_ && launcher_();
}

// ::EndDialog is meant for modal dialogs only. A window from Create is hidden and marked as ended
// instead, and it lives on until the destructor destroys it.
void CCamFlashAgentDlg::EndDialog() {
    if (modal_) {
        ::EndDialog(hwnd_, IDCANCEL);  // hides the window at once
    } else {
        ::ShowWindow(hwnd_, SW_HIDE);
        ended_ = true;
    }
}

}  // namespace camflash
