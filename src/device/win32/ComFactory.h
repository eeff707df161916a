#pragma once

// windows.h first: the other Win32 headers build on its types.
// clang-format off
#include <windows.h>
#include <dshow.h>
// clang-format on

namespace camflash::win32 {

// Where the backend's COM objects come from. The system one creates them in-process with
// CoCreateInstance; tests hand out fakes and watch what the backend does with them.
class ComFactory {
  public:
    virtual ~ComFactory() = default;
    virtual HRESULT CreateDeviceEnumerator(ICreateDevEnum** out) = 0;
    virtual HRESULT CreateFilterGraph(IGraphBuilder** out) = 0;
    virtual HRESULT CreateCaptureGraphBuilder(ICaptureGraphBuilder2** out) = 0;
};

class SystemComFactory : public ComFactory {
  public:
    HRESULT CreateDeviceEnumerator(ICreateDevEnum** out) override;
    HRESULT CreateFilterGraph(IGraphBuilder** out) override;
    HRESULT CreateCaptureGraphBuilder(ICaptureGraphBuilder2** out) override;
};

}  // namespace camflash::win32
