#pragma once

// A main window without a toolkit: records what the presenter asks of it and answers message
// boxes and file choices from a script. The progress window runs the real UpgradeRunner unless a
// test replaces it.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/MainDialogView.h"
#include "upgrade/UpgradeJob.h"
#include "upgrade/UpgradeRunner.h"

namespace camflash::test {

class FakeMainDialogView : public MainDialogView {
  public:
    struct Message {
        int stringId;
        Buttons buttons;
        std::string text;  // what a completed box shows; empty for the table's text alone
    };

    // ---- What the window shows ----
    std::string caption;
    std::map<int, std::string> texts;
    std::map<int, std::string> tips;
    std::map<int, bool> hidden;
    std::map<int, bool> enabled;
    std::map<int, bool> commands;
    std::vector<std::string> rows;
    int selected = -1;
    std::string path;
    std::map<int, int> timers;  // id -> period

    // ---- What happened, in order ----
    std::vector<std::string> events;
    std::vector<Message> messages;
    std::vector<UpgradeRequest> progressRuns;
    std::vector<std::pair<uint32_t, uint32_t>> sentToProgress;
    std::vector<CaptureVideo*> nameDialogs;
    int waits = 0;

    // ---- Script ----
    std::deque<bool> answers;                        // OK (true) or Cancel, box by box
    std::deque<std::optional<std::string>> choices;  // file dialog results
    // Called inside the progress window's run; may set up the job before the worker starts.
    std::function<void(UpgradeJob&)> prepareJob;
    std::function<void()> insideProgress;
    // By default the progress window is closed once its worker has ended; when set, it is
    // closed at once and the worker may outlive it.
    bool closeProgressEarly = false;
    // Called while the window waits for a worker that outlived the progress window.
    std::function<void()> whileWaiting;
    std::function<void()> onLaunch;

    void SetCaption(const std::string& text) override { caption = text; }
    void SetControlText(int id, const std::string& text) override { texts[id] = text; }
    void SetToolTip(int id, const std::string& text) override { tips[id] = text; }
    void ShowControl(int id, bool shown) override { hidden[id] = !shown; }
    void EnableControl(int id, bool on) override { enabled[id] = on; }
    void EnableCommand(int id, bool on) override { commands[id] = on; }
    void SetDeviceRows(const std::vector<std::string>& names, int row) override {
        rows = names;
        selected = row;
    }
    void SelectDevice(int row) override { selected = row; }
    int SelectedDevice() const override { return selected; }
    std::string FilePath() const override { return path; }
    void SetFilePath(const std::string& text) override { path = text; }

    bool ShowMessage(int stringId, Buttons buttons) override {
        return ShowMessageText(stringId, std::string(), buttons);
    }
    bool ShowMessageText(int stringId, const std::string& text, Buttons buttons) override {
        events.push_back("message " + std::to_string(stringId));
        messages.push_back({stringId, buttons, text});
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected message box " << stringId;
            return false;
        }
        const bool ok = answers.front();
        answers.pop_front();
        return ok;
    }
    std::optional<std::string> ChooseFile() override {
        events.push_back("choose file");
        if (choices.empty()) {
            ADD_FAILURE() << "unexpected file dialog";
            return std::nullopt;
        }
        auto choice = choices.front();
        choices.pop_front();
        return choice;
    }

    void SetTimer(int id, int milliseconds) override { timers[id] = milliseconds; }
    void KillTimer(int id) override { timers.erase(id); }

    std::shared_ptr<UpgradeRunner> RunProgress(const UpgradeRequest& request) override {
        events.push_back("progress");
        progressRuns.push_back(request);
        auto job = std::make_shared<UpgradeJob>();
        job->filePath = request.filePath;
        job->device = request.device;
        job->image = request.image;
        job->UpgradeMode = request.mode;
        job->sleep = [](uint32_t) {};
        job->infoStream = nullptr;
        if (prepareJob) {
            prepareJob(*job);
        }
        auto worker = std::make_shared<UpgradeRunner>(job);
        if (insideProgress) {
            insideProgress();
        }
        if (!closeProgressEarly) {
            worker->Wait();
        }
        return worker;
    }
    void SendToProgress(uint32_t message, uint32_t wParam) override {
        sentToProgress.emplace_back(message, wParam);
    }
    void RunNameDialog(CaptureVideo* device) override {
        events.push_back("name dialog");
        nameDialogs.push_back(device);
    }
    void WaitForWorker(const UpgradeRunner& worker) override {
        ++waits;
        if (whileWaiting) {
            whileWaiting();
        }
        while (worker.running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    bool StartNewCopy() override {
        events.push_back("launch");
        if (onLaunch) {
            onLaunch();
        }
        return true;
    }
    void EndDialog() override { events.push_back("end"); }
};

}  // namespace camflash::test
