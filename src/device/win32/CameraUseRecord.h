#pragma once

#include <memory>
#include <string>

namespace camflash::win32 {

// The system's own record of which programs use a camera: the capability access manager keeps,
// per program, when it last began and stopped using the webcam; a stop time of 0 after a start
// means that program uses a camera now. It does not say which camera.
class CameraUseRecord {
  public:
    virtual ~CameraUseRecord() = default;
    virtual bool AnyProgramUsingACamera() = 0;
};

// Reads the current user's webcam consent store, packaged programs and the others, from
// `subkey` of HKEY_CURRENT_USER (the system's place unless a test gives its own).
std::shared_ptr<CameraUseRecord> SystemCameraUseRecord(std::wstring subkey = {});

}  // namespace camflash::win32
