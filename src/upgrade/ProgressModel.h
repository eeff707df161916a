#pragma once

#include <atomic>
#include <cstdint>

namespace camflash {

// String table ids the progress window shows.
inline constexpr int kStringUpgradeFailed = 145;     // "Upgraded failed!..."
inline constexpr int kStringUpgradeSucceeded = 151;  // "Upgraded successfully! ..."
inline constexpr int kStringUploading = 153;         // "Uploading upgrade file..." (initial)
inline constexpr int kStringReady = 154;             // "Ready to upgrade!"
inline constexpr int kStringUpgradeCaption = 162;    // caption "Upgrade"
inline constexpr int kStringClose = 166;             // Close button text
inline constexpr int kStringDeviceLost = 167;
inline constexpr int kStringUpgradingMcu = 168;
inline constexpr int kStringUpgradingCamera = 169;
inline constexpr int kStringReadyDots = 170;  // "Ready to upgrade..."
inline constexpr int kStringSendFailed = 171;
inline constexpr int kStringOpenFailed = 172;
inline constexpr int kStringBadCredentials = 189;

// The status line for status `code` of WM_UPGRADE_STATUS (151, 145, 170, 168, 169 or 189), or 0
// for a code that changes nothing on screen.
int UpgradeStatusStringId(int32_t code);

// Timer id and period of the progress window.
inline constexpr int kProgressTimerId = 4;
inline constexpr int kProgressTimerMs = 1000;

// The progress window's logic without a window: inputs are the six worker messages and the tick
// of its one-second timer; outputs are the bar position (0..100), the status line's string id,
// whether Close is enabled and whether the timer runs. A window renders these after every input.
//
// Starts as the window opens: position 0, string 153, Close disabled, timer running, no status.
// A status arrives by message but is shown only at the next tick. In mode 2 the bar creeps one
// step per tick, including the tick that stops the timer.
class ProgressModel {
  public:
    // `stopRequested` (optional) is set to 1 by WM_UPGRADE_DEVICE_LOST and WM_UPGRADE_SEND_FAILED.
    explicit ProgressModel(int32_t upgradeMode, std::atomic<int32_t>* stopRequested = nullptr);

    // One of WM_UPGRADE_PROGRESS ... WM_UPGRADE_OPEN_FAILED; other numbers are ignored.
    void OnMessage(uint32_t message, uint32_t wParam);
    // One tick of the timer. Ignored while the timer is stopped.
    void OnTimer();

    int position() const { return position_; }
    int statusStringId() const { return statusString_; }
    bool closeEnabled() const { return closeEnabled_; }
    bool timerRunning() const { return timerRunning_; }
    int32_t upgradeStatus() const { return upgradeStatus_; }
    int32_t upgradeMode() const { return upgradeMode_; }

  private:
    void SetPosition(int64_t value);
    void RequestStop();

    int32_t upgradeMode_;
    std::atomic<int32_t>* stopRequested_;
    int32_t upgradeStatus_ = -1;
    int position_ = 0;
    int statusString_ = kStringUploading;
    bool closeEnabled_ = false;
    bool timerRunning_ = true;
};

}  // namespace camflash
