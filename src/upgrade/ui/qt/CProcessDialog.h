#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "upgrade/ProgressModel.h"
#include "upgrade/UpgradeProtocol.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace camflash {

class CaptureVideo;
class ProcessDialogSink;
class UpgradeJob;
class UpgradeRunner;

// The modal progress window of an upgrade: starts one upload worker and renders the progress
// state machine from the worker's reports and its one-second timer.
class CProcessDialog : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kIdProgress = 1014;
    static constexpr int kIdClose = 1015;
    static constexpr int kIdStatusLine = -1;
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

    bool OnInitDialog();
    int exec() override;

    // The six worker messages, and the device-lost message forwarded by the main window.
    void WindowProc(uint32_t message, uint32_t wParam);
    void OnTimer(int id);

    int32_t upgradeStatus() const;
    int32_t stopRequested() const;
    // The job the worker shares (tests may set its pause function before the run).
    const std::shared_ptr<UpgradeJob>& job() const { return job_; }
    // The worker started by OnInitDialog; empty before, or when none started.
    std::shared_ptr<UpgradeRunner> worker() const { return worker_; }
    QWidget* Control(int id) const;

  public slots:
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    void Render();

    std::shared_ptr<UpgradeJob> job_;
    std::shared_ptr<ProcessDialogSink> sink_;
    std::optional<ProgressModel> model_;
    std::shared_ptr<UpgradeRunner> worker_;
    QProgressBar* progress_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QPushButton* close_ = nullptr;
    std::map<int, QWidget*> controls_;
    int qtTimer_ = 0;
    bool initialised_ = false;
};

}  // namespace camflash
