/*
 * Declares the Win32 view of the name dialog, in which a static dialog procedure hands messages to
 * the object and the object calls its presenter.
 */
#pragma once

#include <windows.h>

#include <string>

#include "ui/settings/NameSettingPresenter.h"
#include "ui/settings/NameSettingView.h"

namespace camflash {

class CaptureVideo;

// The name dialog on Win32: dialog template 161, modal over the main window, on
// NameSettingPresenter.
class CDlgSetting : public NameSettingView {
  public:
    explicit CDlgSetting(CaptureVideo* device);
    // The presenter holds a reference to this object and the window holds its address, so a copy
    // would share the original's presenter target.
    CDlgSetting(const CDlgSetting&) = delete;
    CDlgSetting& operator=(const CDlgSetting&) = delete;

    INT_PTR DoModal(HWND owner);
    HWND hwnd() const { return hwnd_; }

    // NameSettingView
    void SetText(int controlId, int stringId) override;
    void SetName(int fieldId, const std::string& utf8) override;
    std::string Name(int fieldId) const override;
    void ShowMessage(int stringId) override;

  private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam);

    // Set at WM_INITDIALOG and null again from WM_DESTROY on.
    HWND hwnd_ = nullptr;
    NameSettingPresenter presenter_;
};

}  // namespace camflash
