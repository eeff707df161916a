#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <map>

class QLineEdit;
class QPushButton;

namespace camflash {

class CaptureVideo;

// The name setting dialog: reads and writes the names the camera announces for its video (UVC)
// and audio (UAC) devices. Names travel as UTF-8 bytes; the camera stores what it is given.
class CDlgSetting : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kIdUvcLabel = 1030;
    static constexpr int kIdUacLabel = 1031;
    static constexpr int kIdUvcName = 1028;
    static constexpr int kIdUacName = 1029;
    static constexpr int kIdSetUvc = 1033;
    static constexpr int kIdSetUac = 1034;
    static constexpr int kIdQuery = 1;   // IDOK
    static constexpr int kIdCancel = 2;  // IDCANCEL, hidden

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
    void ShowMessage(int stringId);

    CaptureVideo* device_;
    QLineEdit* uvcName_ = nullptr;
    QLineEdit* uacName_ = nullptr;
    std::map<int, QWidget*> controls_;
    bool initialised_ = false;
};

}  // namespace camflash
