/*
 * Creates the DirectShow objects in-process by class id and returns CoCreateInstance's code
 * unchanged. COM must already be initialized on the calling thread, or the calls fail. On success
 * the caller owns the reference in `out`, which ComRef::put takes over.
 */
#include "device/win32/ComFactory.h"

namespace camflash::win32 {

HRESULT SystemComFactory::CreateDeviceEnumerator(ICreateDevEnum** out) {
    return ::CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICreateDevEnum, reinterpret_cast<void**>(out));
}

HRESULT SystemComFactory::CreateFilterGraph(IGraphBuilder** out) {
    return ::CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(out));
}

HRESULT SystemComFactory::CreateCaptureGraphBuilder(ICaptureGraphBuilder2** out) {
    return ::CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(out));
}

}  // namespace camflash::win32
