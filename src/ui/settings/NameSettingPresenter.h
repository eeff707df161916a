#pragma once

namespace camflash {

class CaptureVideo;
class NameSettingView;

// The name dialog without a toolkit: reads and writes the names the camera announces for its
// video (UVC) and audio (UAC) devices. Names travel as UTF-8 bytes; the camera stores what it is
// given, so the rules of device/CameraName.h are checked here before anything is sent.
class NameSettingPresenter {
  public:
    static constexpr int kIdCaption = 0;  // the window's title
    static constexpr int kIdUvcLabel = 1030;
    static constexpr int kIdUacLabel = 1031;
    static constexpr int kIdUvcName = 1028;
    static constexpr int kIdUacName = 1029;
    static constexpr int kIdSetUvc = 1033;
    static constexpr int kIdSetUac = 1034;
    static constexpr int kIdQuery = 1;   // IDOK
    static constexpr int kIdCancel = 2;  // IDCANCEL, hidden

    static constexpr int kStringCaption = 181;
    static constexpr int kStringSet = 182;
    static constexpr int kStringQuery = 183;

    // `device` is not owned and may be null: the dialog then reads and writes nothing.
    NameSettingPresenter(NameSettingView& view, CaptureVideo* device);

    // The texts, then both names read from the camera. Once only; later calls do nothing.
    bool OnInitDialog();
    // Reads both names into their fields; a field whose read fails keeps its text.
    void OnQuery();
    // Writes the field beside Set button `buttonId` (kIdSetUvc or kIdSetUac) and says how it
    // went: a name the rules refuse, a camera another program writes to, or the camera's answer.
    void OnSetName(int buttonId);
    // Enter (IDOK) queries again; it never closes the dialog.
    void OnOk();

  private:
    NameSettingView& view_;
    CaptureVideo* device_;
    bool initialised_ = false;
};

}  // namespace camflash
