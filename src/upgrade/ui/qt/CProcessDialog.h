#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "upgrade/ProgressModel.h"
#include "upgrade/UpgradeProtocol.h"
#include "upgrade/ui/ProcessDialogPresenter.h"
#include "upgrade/ui/ProcessDialogView.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace camflash {

class CaptureVideo;
class UpgradeJob;
class UpgradeRunner;

// The modal progress window of an upgrade, in Qt: the view of ProcessDialogPresenter, which
// starts the upload worker and decides what the window shows.
class CProcessDialog : public QDialog, private ProcessDialogView {
    Q_OBJECT

  public:
    static constexpr int kIdProgress = ProcessDialogPresenter::kIdProgress;
    static constexpr int kIdClose = ProcessDialogPresenter::kIdClose;
    static constexpr int kIdStatusLine = ProcessDialogPresenter::kIdStatusLine;
    static constexpr int kCaptionString = kStringUpgradeCaption;

    // Period of timer 4; tests shorten it.
    static int timerPeriodMs;

    explicit CProcessDialog(QWidget* parent = nullptr);
    // Asks a polling worker to stop and detaches from the job; does not wait for the worker.
    ~CProcessDialog() override;

    // ---- Set by the creator before the run ----
    QIcon icon;
    int32_t UpgradeMode = kUpgradeModePacket;
    bool pacedUpload = false;
    QString filePath;
    CaptureVideo* device = nullptr;
    // The bytes to write and their name (see ProcessDialogPresenter::image); empty: the file's.
    ImageBytes image;
    std::string imageName;
    // The history line of this write (see ProcessDialogPresenter::record); empty: none.
    std::optional<HistoryEntry> record;

    bool OnInitDialog();
    int exec() override;

    // The six worker messages, and the device-lost message forwarded by the main window.
    void WindowProc(uint32_t message, uint32_t wParam);
    void OnTimer(int id);

    int32_t upgradeStatus() const { return presenter_.upgradeStatus(); }
    int32_t stopRequested() const { return presenter_.stopRequested(); }
    // The job the worker shares (tests may set its pause function before the run).
    const std::shared_ptr<UpgradeJob>& job() const { return presenter_.job(); }
    // The worker started by OnInitDialog; empty before, or when none started.
    std::shared_ptr<UpgradeRunner> worker() const { return presenter_.worker(); }
    QWidget* Control(int id) const;
    ProcessDialogPresenter& presenter() { return presenter_; }

  public slots:
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    // ProcessDialogView
    void SetText(int controlId, int stringId) override;
    void SetBarPosition(int position) override;
    void EnableClose(bool enabled) override;
    void StartTimer(int timerId, int periodMs) override;
    void StopTimer(int timerId) override;
    void EndWindow(int result) override;

    ProcessDialogPresenter presenter_{*this};
    QProgressBar* progress_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QPushButton* close_ = nullptr;
    std::map<int, QWidget*> controls_;
    int qtTimer_ = 0;
    bool initialised_ = false;
};

}  // namespace camflash
