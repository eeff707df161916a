#pragma once

// A main window on simulated cameras, with its own configure.ini folder and a recording
// launcher in place of a real relaunch.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "device/CaptureVideo.h"
#include "device/sim/SimBackend.h"
#include "package/TrustPolicy.h"
#include "res/qt/UiText.h"
#include "ui/qt/CCamFlashAgentDlg.h"
#include "upgrade/ui/qt/CProcessDialog.h"

namespace camflash::test {

class MainWindowHarness : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        SetInterfaceLanguage(Language::English);
        CProcessDialog::timerPeriodMs = 30;
        paths = MakeConfigPaths(folder.path().toStdString(), true, nullptr, nullptr);
        // The machine's own trusted keys stay out of it: none unless a test installs them.
        keys = QDir(folder.path()).filePath(QStringLiteral("keys"));
        ::setenv(kTrustedKeysVariable, keys.toLocal8Bit().constData(), 1);
    }
    void TearDown() override {
        ::unsetenv(kTrustedKeysVariable);
        window.reset();
        CProcessDialog::timerPeriodMs = kProgressTimerMs;
        SetInterfaceLanguage(Language::English);
    }

    // Builds the backend; `absent` cameras are unplugged before the window starts.
    void MakeBackend(size_t cameras, sim::SimCameraConfig config = {},
                     std::vector<size_t> absent = {}) {
        backend = std::make_unique<SimBackend>(cameras, config, clock);
        for (size_t index : absent) {
            backend->camera(index).Unplug();
        }
    }

    void Start(size_t cameras = 1, sim::SimCameraConfig config = {},
               std::vector<size_t> absent = {}) {
        // A backend made beforehand wins, and then the three arguments are ignored. A test that
        // calls Start again with other cameras must reset the backend first.
        if (!backend) {
            MakeBackend(cameras, config, std::move(absent));
        }
        window = std::make_unique<CCamFlashAgentDlg>(
            *backend, paths, QStringLiteral("/opt/CamFlashAgent/CamFlashAgent"),
            [this](const QString& executable) {
                // Runs inside the window's own command, so visibility and file content are
                // captured as they are at the moment of launch, not after the command has
                // finished. Returning true reports a successful launch.
                launched.push_back(executable);
                visibleAtLaunch.push_back(window->isVisible());
                configAtLaunch.push_back(ReadConfig());
                return true;
            });
        window->OnInitDialog();
        window->show();
    }

    QString Text(int id) const {
        QWidget* control = window->Control(id);
        if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
        if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
        if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
        // A control of another kind, such as the combo box, reads as an empty string.
        return {};
    }
    bool Enabled(int id) const { return window->Control(id)->isEnabled(); }
    QComboBox* list() const {
        return static_cast<QComboBox*>(window->Control(CCamFlashAgentDlg::kIdDeviceList));
    }
    QLineEdit* pathBox() const {
        return static_cast<QLineEdit*>(window->Control(CCamFlashAgentDlg::kIdFilePath));
    }
    // The cast is unchecked here and in the two accessors above: the id must belong to a control
    // of that type.
    QPushButton* button(int id) const { return static_cast<QPushButton*>(window->Control(id)); }

    // The rows 1023, 1024, 1025, 1029.
    std::vector<QString> Rows() const {
        return {Text(CCamFlashAgentDlg::kIdCameraVersion), Text(CCamFlashAgentDlg::kIdAfVersion),
                Text(CCamFlashAgentDlg::kIdMcuVersion), Text(CCamFlashAgentDlg::kIdUsbVersion)};
    }

    // Requests of camera `index` on the main unit with `selector` and `direction`.
    std::vector<sim::SimRequest> Requests(size_t index, uint32_t selector,
                                          uint32_t direction) const {
        std::vector<sim::SimRequest> out;
        for (const auto& r : backend->camera(index).log()) {
            if (r.node == kMainUnit.node && r.selector == selector && r.direction == direction) {
                out.push_back(r);
            }
        }
        return out;
    }

    std::string ReadConfig() const {
        QFile file(QString::fromStdString(paths.besideExecutable));
        // The marker keeps a file that cannot be opened apart from an empty one.
        if (!file.open(QIODevice::ReadOnly)) return "<none>";
        return file.readAll().toStdString();
    }

    QTemporaryDir folder;
    QString keys;  // the trusted-keys folder
    ConfigPaths paths;
    // Stands still until a test moves it on (a camera's restart takes its time on it).
    std::shared_ptr<sim::SimClock> clock = sim::SimClock::Manual();
    std::unique_ptr<SimBackend> backend;
    std::unique_ptr<CCamFlashAgentDlg> window;
    // These three lists grow together: entry i of each describes launch i.
    std::vector<QString> launched;
    std::vector<bool> visibleAtLaunch;
    std::vector<std::string> configAtLaunch;
};

}  // namespace camflash::test
