#include "device/win32/CaptureGraph.h"

namespace camflash::win32 {
namespace {

// Frees what GetFormat allocated: the format block, the optional object reference, and last the
// structure that points to both.
void FreeMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return;
    if (type->cbFormat != 0) ::CoTaskMemFree(type->pbFormat);
    if (type->pUnk) type->pUnk->Release();
    ::CoTaskMemFree(type);
}

}  // namespace

HRESULT CaptureGraph::Open(IMoniker* moniker) {
    if (!moniker) return E_POINTER;
    Close();
    // ComRef adopts a reference without adding one, so this takes the graph's own and leaves the
    // caller's alone.
    moniker->AddRef();
    moniker_ = ComRef<IMoniker>(moniker);

    // Each step runs only if the ones before it succeeded, so `hr` ends up as the first failure.
    HRESULT hr = factory_.CreateFilterGraph(graph_.put());
    if (SUCCEEDED(hr)) hr = factory_.CreateCaptureGraphBuilder(captureBuilder_.put());
    if (SUCCEEDED(hr)) hr = graph_.As(IID_IMediaControl, mediaControl_);
    if (SUCCEEDED(hr)) hr = captureBuilder_->SetFiltergraph(graph_.get());
    if (SUCCEEDED(hr)) {
        // Only whether the device's property store can be bound counts.
        ComRef<IPropertyBag> bag;
        hr = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                    reinterpret_cast<void**>(bag.put()));
    }
    if (SUCCEEDED(hr)) {
        hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                   reinterpret_cast<void**>(captureFilter_.put()));
    }
    // The filter has to be in the graph before ConfigureStream, since RenderStream works on
    // filters the graph already holds.
    if (SUCCEEDED(hr)) hr = graph_->AddFilter(captureFilter_.get(), L"Video Filter");
    if (SUCCEEDED(hr)) hr = ConfigureStream();
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    return captureFilter_.As(IID_IKsControl, ksControl_);
}

HRESULT CaptureGraph::ConfigureStream() {
    if (!captureBuilder_ || !captureFilter_) return E_POINTER;
    ComRef<IAMStreamConfig> config;
    // Looks for an interleaved capture pin first, then a plain video one. If neither offers
    // IAMStreamConfig, the format request is skipped and the preview is rendered all the same;
    // only that result is returned.
    HRESULT hr = captureBuilder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved,
                                                captureFilter_.get(), IID_IAMStreamConfig,
                                                reinterpret_cast<void**>(config.put()));
    if (FAILED(hr)) {
        hr = captureBuilder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                            captureFilter_.get(), IID_IAMStreamConfig,
                                            reinterpret_cast<void**>(config.put()));
    }
    AM_MEDIA_TYPE* type = nullptr;
    if (SUCCEEDED(hr) && config && SUCCEEDED(config->GetFormat(&type)) && type) {
        // The format request is a wish: a camera that refuses it opens all the same.
        if (type->formattype == FORMAT_VideoInfo && type->cbFormat >= sizeof(VIDEOINFOHEADER) &&
            type->pbFormat) {
            auto* video = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
            video->bmiHeader.biWidth = 1920;
            video->bmiHeader.biHeight = 1080;
            type->subtype = MEDIASUBTYPE_MJPG;
            config->SetFormat(type);
        }
        FreeMediaType(type);
    }
    return captureBuilder_->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video,
                                         captureFilter_.get(), nullptr, nullptr);
}

// Works from the far end back: with capture, decoder and renderer in a row, the renderer is
// removed first, then the decoder, and `filter` itself stays.
void CaptureGraph::RemoveDownstream(IBaseFilter* filter) {
    ComRef<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put())) || !pins) return;
    for (;;) {
        ComRef<IPin> pin;
        if (pins->Next(1, pin.put(), nullptr) != S_OK || !pin) return;
        ComRef<IPin> peer;
        if (FAILED(pin->ConnectedTo(peer.put())) || !peer) continue;
        PIN_INFO info{};
        if (FAILED(peer->QueryPinInfo(&info))) return;
        ComRef<IBaseFilter> peerFilter(info.pFilter);  // QueryPinInfo's reference
        // Only peers that receive data are followed. A filter's own input pin leads to an output
        // pin upstream, so the recursion does not turn back.
        if (info.dir == PINDIR_INPUT && peerFilter) {
            RemoveDownstream(peerFilter.get());
            // Disconnect breaks only the side it is given, so both pins need the call.
            graph_->Disconnect(peer.get());
            graph_->Disconnect(pin.get());
            graph_->RemoveFilter(peerFilter.get());
        }
    }
}

HRESULT CaptureGraph::TryRun() {
    if (!mediaControl_) return E_POINTER;
    const HRESULT hr = mediaControl_->Run();
    if (SUCCEEDED(hr)) mediaControl_->Stop();
    return hr;
}

void CaptureGraph::Close() {
    // Needs the graph and the filter, so it must precede the resets; after an Open that failed
    // before binding the filter there is nothing to walk.
    if (captureFilter_ && graph_) RemoveDownstream(captureFilter_.get());
    ksControl_.reset();
    mediaControl_.reset();
    captureFilter_.reset();
    moniker_.reset();
    captureBuilder_.reset();
    graph_.reset();
}

}  // namespace camflash::win32
