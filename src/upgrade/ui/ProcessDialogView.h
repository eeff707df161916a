#pragma once

namespace camflash {

// What the progress window's presenter asks of a window toolkit. Every call comes on the
// window thread.
class ProcessDialogView {
  public:
    virtual ~ProcessDialogView() = default;

    // Shows string `stringId` of the string table in control `controlId` (the presenter's
    // kIdCaption for the window's title).
    virtual void SetText(int controlId, int stringId) = 0;
    // The bar's position, 0..100.
    virtual void SetBarPosition(int position) = 0;
    virtual void EnableClose(bool enabled) = 0;
    virtual void StartTimer(int timerId, int periodMs) = 0;
    virtual void StopTimer(int timerId) = 0;
    // Ends the modal run with the presenter's kResultOk or kResultCancel.
    virtual void EndWindow(int result) = 0;
};

}  // namespace camflash
