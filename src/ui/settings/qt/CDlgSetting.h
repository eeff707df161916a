#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <map>
#include <string>

#include "ui/settings/NameSettingPresenter.h"
#include "ui/settings/NameSettingView.h"

class QLineEdit;
class QPushButton;

namespace camflash {

class CaptureVideo;

// The name setting dialog in Qt: the view of NameSettingPresenter, which reads and writes the
// names the camera announces for its video (UVC) and audio (UAC) devices.
class CDlgSetting : public QDialog, private NameSettingView {
    Q_OBJECT

  public:
    static constexpr int kIdUvcLabel = NameSettingPresenter::kIdUvcLabel;
    static constexpr int kIdUacLabel = NameSettingPresenter::kIdUacLabel;
    static constexpr int kIdUvcName = NameSettingPresenter::kIdUvcName;
    static constexpr int kIdUacName = NameSettingPresenter::kIdUacName;
    static constexpr int kIdSetUvc = NameSettingPresenter::kIdSetUvc;
    static constexpr int kIdSetUac = NameSettingPresenter::kIdSetUac;
    static constexpr int kIdQuery = NameSettingPresenter::kIdQuery;    // IDOK
    static constexpr int kIdCancel = NameSettingPresenter::kIdCancel;  // IDCANCEL, hidden

    // `device` is not owned and may be null.
    explicit CDlgSetting(CaptureVideo* device, QWidget* parent = nullptr);

    bool OnInitDialog();
    int exec() override;

    void OnQuery();
    void OnSetName(int buttonId);

    QWidget* Control(int id) const;

  public slots:
    void accept() override;  // IDOK is the query; it never closes the dialog

  private:
    // NameSettingView
    void SetText(int controlId, int stringId) override;
    void SetName(int fieldId, const std::string& utf8) override;
    std::string Name(int fieldId) const override;
    void ShowMessage(int stringId) override;

    NameSettingPresenter presenter_;
    QLineEdit* uvcName_ = nullptr;
    QLineEdit* uacName_ = nullptr;
    std::map<int, QWidget*> controls_;
};

}  // namespace camflash
