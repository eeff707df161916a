/*
 * Lets a test build and take down a DirectShow capture graph with no device, then check the order
 * of the calls and what references are left. CameraRig owns the log and one reference to each main
 * object, and its factory hands out the same graph and builder at each create call, with a
 * reference added for the caller. Filters own their pins, while pins point back at their filter
 * and at their peer without a reference. RenderStream joins pins by setting their peers, and the
 * graph's Disconnect clears one end at a time. The graph casts what it is given to the fake types,
 * so only these fakes may be passed to it.
 */
#pragma once

// Fakes of the capture graph's objects: filter graph, capture graph builder, filters with pins,
// the stream configuration. They log the calls that build and take down a graph into one
// CallLog, so that a test sees their order across objects, and fail the calls it names.
#include "FakeCom.h"
#include "device/win32/ComFactory.h"

namespace camflash::win32::test {

class FakeFilter;

// A pin of a FakeFilter. It holds no reference to its filter or its peer: the filter owns it.
class FakePin : public FakeUnknown<IPin> {
  public:
    FakePin(FakeFilter* owner, std::string pinName, PIN_DIRECTION direction)
        : FakeUnknown(IID_IPin), name(std::move(pinName)), dir(direction), owner_(owner) {}
    std::string name;
    PIN_DIRECTION dir;
    // Null while unconnected. Link sets it on both pins; the graph's Disconnect clears it on the
    // one pin it is given.
    FakePin* peer = nullptr;
    // A failure code here makes QueryPinInfo return it before it fills anything in or takes a
    // reference. It is set per pin, apart from the log's list of failures.
    HRESULT queryInfoAnswer = S_OK;

    // Hands the caller a reference to the peer, which it must release. An unconnected pin sets the
    // result to null before it answers with the error.
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** out) override {
        *out = peer;
        if (!peer) return VFW_E_NOT_CONNECTED;
        peer->AddRef();
        return S_OK;
    }
    // Defined below FakeFilter, because it calls AddRef on the owner and needs the complete type
    // for that.
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* out) override {
        *out = dir;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Disconnect() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
        return E_NOTIMPL;
    }

  private:
    // Not counted: the filter already holds its pins, and a reference back would form a cycle that
    // keeps both alive for good.
    FakeFilter* owner_;
};

// Joins two pins by pointing each at the other. No reference is taken, so linking leaves the
// counts that CameraRig compares as they were. Both pins must be non-null.
inline void Link(FakePin* out, FakePin* in) {
    out->peer = in;
    in->peer = out;
}

// Walks a copy of the filter's pin list taken at construction, so a pin added later is not seen.
// Each pin in the copy is held until the enumerator goes, which means an enumerator that is never
// released also shows in the pins' counts.
class FakeEnumPins : public FakeUnknown<IEnumPins> {
  public:
    explicit FakeEnumPins(const std::vector<FakePin*>& pins) : FakeUnknown(IID_IEnumPins) {
        for (FakePin* p : pins) {
            p->AddRef();
            pins_.push_back(p);
        }
    }
    ~FakeEnumPins() override {
        for (FakePin* p : pins_) p->Release();
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** out, ULONG* fetched) override {
        // Pins are handed out one per call; asking for more is refused before anything is written.
        if (count != 1) return E_INVALIDARG;
        if (fetched) *fetched = 0;
        // At the end the count has already been set to 0, and the out pointer is left as it was.
        if (next_ >= pins_.size()) return S_FALSE;
        *out = pins_[next_++];
        (*out)->AddRef();
        if (fetched) *fetched = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins**) override { return E_NOTIMPL; }

  private:
    std::vector<FakePin*> pins_;
    size_t next_ = 0;
};

// A filter with named pins. The capture filter also answers for IKsControl (logged) and, when
// given, for `extra` (another interface of the device, such as its topology).
class FakeFilter : public FakeUnknown<IBaseFilter> {
  public:
    FakeFilter(CallLog& log, std::string filterName)
        : FakeUnknown(IID_IBaseFilter), name(std::move(filterName)), log_(log) {}
    ~FakeFilter() override {
        for (FakePin* p : pins) p->Release();
        if (control) control->Release();
        if (extra) extra->Release();
    }
    // A new pin starts with a count of one, and that is the reference the filter keeps; the
    // returned pointer is borrowed. The filter's name becomes a prefix, so pin "preview" of
    // "camera" is logged as "camera.preview".
    FakePin* AddPin(const std::string& pin, PIN_DIRECTION dir) {
        pins.push_back(new FakePin(this, name + "." + pin, dir));
        return pins.back();
    }

    std::string name;
    std::vector<FakePin*> pins;        // one reference each
    FakeKsControl* control = nullptr;  // one reference held
    IUnknown* extra = nullptr;         // one reference held
    // Read only while `extra` is set, so the two must be set together.
    IID extraIid{};

    // The request for IKsControl is logged before the check for a control, so a filter without one
    // logs it too. The control is an object of its own: the reference handed out counts on the
    // control, not on the filter.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IKsControl)) {
            *out = nullptr;
            if (const HRESULT hr = log_.Step("QueryInterface IKsControl"); FAILED(hr)) return hr;
            if (!control) return E_NOINTERFACE;
            control->AddRef();
            *out = static_cast<IKsControl*>(control);
            return S_OK;
        }
        // The extra object answers for itself and takes the reference on its own count.
        if (extra && IsEqualIID(iid, extraIid)) return extra->QueryInterface(iid, out);
        return FakeUnknown::QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** out) override {
        *out = new FakeEnumPins(pins);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
    // The filter's name is part of the entry, so a test can fail "Stop decoder" and let "Stop
    // camera" succeed.
    HRESULT STDMETHODCALLTYPE Stop() override { return log_.Step("Stop " + name); }
    HRESULT STDMETHODCALLTYPE Pause() override { return log_.Step("Pause " + name); }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return log_.Step("Run " + name); }
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  private:
    // Refers to the test's log, which must outlive the filter.
    CallLog& log_;
};

// Success gives the caller a reference to the owning filter, which it must release as with a real
// pin; one left over shows in the filter's count. The name is returned empty, whatever the pin is
// called in the log.
inline HRESULT STDMETHODCALLTYPE FakePin::QueryPinInfo(PIN_INFO* info) {
    if (FAILED(queryInfoAnswer)) return queryInfoAnswer;
    info->pFilter = owner_;
    owner_->AddRef();
    info->dir = dir;
    info->achName[0] = 0;
    return S_OK;
}

// The run control that the graph hands out. Nothing may run the graph: each call is logged.
class FakeMediaControl : public FakeUnknown<IMediaControl> {
  public:
    explicit FakeMediaControl(CallLog& log) : FakeUnknown(IID_IMediaControl), log_(log) {}
    HRESULT STDMETHODCALLTYPE Run() override { return log_.Step("IMediaControl::Run"); }
    HRESULT STDMETHODCALLTYPE Pause() override { return log_.Step("IMediaControl::Pause"); }
    HRESULT STDMETHODCALLTYPE Stop() override { return log_.Step("IMediaControl::Stop"); }
    HRESULT STDMETHODCALLTYPE StopWhenReady() override { return log_.Step("IMediaControl::Stop"); }
    HRESULT STDMETHODCALLTYPE GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenderFile(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }

  private:
    CallLog& log_;
};

// The filter graph: logs additions, removals and disconnections by filter and pin name.
class FakeGraphBuilder : public FakeUnknown<IGraphBuilder> {
  public:
    // The run control is made together with the graph and its first reference belongs to the
    // graph, so a test can look at it even if nobody has asked for it.
    explicit FakeGraphBuilder(CallLog& log)
        : FakeUnknown(IID_IGraphBuilder), log_(log), media_(new FakeMediaControl(log)) {}
    ~FakeGraphBuilder() override { media_->Release(); }
    // Borrowed: no reference is added for the caller.
    FakeMediaControl* media() const { return media_; }

    // The run control has its own count, so a caller that forgets to release it shows on that
    // object and not on the graph.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IMediaControl)) {
            *out = nullptr;
            if (const HRESULT hr = log_.Step("QueryInterface IMediaControl"); FAILED(hr)) return hr;
            return media_->QueryInterface(iid, out);
        }
        return FakeUnknown::QueryInterface(iid, out);
    }
    // Only logs: the graph takes no reference to the filter and keeps no list of its filters. The
    // entry joins both names, as in: AddFilter camera as "Source".
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) override {
        std::string narrow;
        // Cuts each wide character down to one char, which keeps ASCII names readable. A null name
        // ends up as empty text.
        for (const wchar_t* c = name; c && *c; ++c) narrow += static_cast<char>(*c);
        const HRESULT hr = log_.Step("AddFilter " + static_cast<FakeFilter*>(filter)->name +
                                     " as \"" + narrow + "\"");
        return hr;
    }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) override {
        return log_.Step("RemoveFilter " + static_cast<FakeFilter*>(filter)->name);
    }
    // The peer is cleared before the log is asked, so a disconnection told to fail still unlinks
    // this pin. The pin at the other end keeps its peer until it is disconnected too, as in
    // DirectShow, where one call breaks one end.
    HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) override {
        auto* p = static_cast<FakePin*>(pin);
        p->peer = nullptr;
        return log_.Step("Disconnect " + p->name);
    }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Connect(IPin*, IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Render(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Abort() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override { return E_NOTIMPL; }

  private:
    CallLog& log_;
    FakeMediaControl* media_;
};

// The capture pin's format control: reports 1280x720 YUY2 at 30 frames a second and keeps
// what it is asked to set.
class FakeStreamConfig : public FakeUnknown<IAMStreamConfig> {
  public:
    explicit FakeStreamConfig(CallLog& log) : FakeUnknown(IID_IAMStreamConfig), log_(log) {}
    // Empty until SetFormat is given a video format it can read.
    std::optional<VIDEOINFOHEADER> setVideo;
    GUID setSubtype{};

    // Each success returns two new blocks, the media type and its format block. The caller owns
    // both and must free both with CoTaskMemFree, the format block first, since the media type
    // holds its pointer.
    HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** out) override {
        *out = nullptr;
        if (const HRESULT hr = log_.Step("GetFormat"); FAILED(hr)) return hr;
        auto* type = static_cast<AM_MEDIA_TYPE*>(::CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        *type = AM_MEDIA_TYPE{};
        type->majortype = MEDIATYPE_Video;
        type->subtype = MEDIASUBTYPE_YUY2;
        type->formattype = FORMAT_VideoInfo;
        type->cbFormat = sizeof(VIDEOINFOHEADER);
        auto* video = static_cast<VIDEOINFOHEADER*>(::CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
        *video = VIDEOINFOHEADER{};
        // In units of 100 ns: 10,000,000 / 30 gives 333,333.
        video->AvgTimePerFrame = 333333;
        video->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        video->bmiHeader.biWidth = 1280;
        video->bmiHeader.biHeight = 720;
        // YUY2 stores two pixels in four bytes, hence 16 bits a pixel.
        video->bmiHeader.biBitCount = 16;
        type->pbFormat = reinterpret_cast<BYTE*>(video);
        *out = type;
        return S_OK;
    }
    // Keeps its own copy, so the caller may free its type afterwards. The copy is made before the
    // log answers, so a format that is then refused can still be checked.
    HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) override {
        // The type and size are checked first because the format block is read as a whole
        // VIDEOINFOHEADER. Anything else is still logged, but leaves the values kept earlier.
        if (type && IsEqualGUID(type->formattype, FORMAT_VideoInfo) &&
            type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
            setVideo = *reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
            setSubtype = type->subtype;
        }
        return log_.Step("SetFormat");
    }
    HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int*, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamCaps(int, AM_MEDIA_TYPE**, BYTE*) override {
        return E_NOTIMPL;
    }

  private:
    CallLog& log_;
};

// The capture graph builder. FindInterface hands out `config` for the capture pin; a render
// makes the `links` it is given (a failed one only the first, as a render that stops half way).
class FakeCaptureBuilder : public FakeUnknown<ICaptureGraphBuilder2> {
  public:
    // The stream configuration gets the parameter `log` and not the member: `log_` is declared
    // after `config`, so it is not yet bound when `config` is initialised.
    explicit FakeCaptureBuilder(CallLog& log)
        : FakeUnknown(IID_ICaptureGraphBuilder2), config(new FakeStreamConfig(log)), log_(log) {}
    ~FakeCaptureBuilder() override { config->Release(); }
    FakeStreamConfig* config;  // one reference held
    std::vector<std::pair<FakePin*, FakePin*>> links;

    // The graph is not kept; the entry only tells whether one was passed.
    HRESULT STDMETHODCALLTYPE SetFiltergraph(IGraphBuilder* graph) override {
        return log_.Step(graph ? "SetFiltergraph" : "SetFiltergraph without a graph");
    }
    HRESULT STDMETHODCALLTYPE FindInterface(const GUID* category, const GUID* type, IBaseFilter*,
                                            REFIID iid, void** out) override {
        *out = nullptr;
        // The entry spells out category and type, for example "FindInterface capture Video", and a
        // test must use exactly this text to make one lookup fail. A null category counts as
        // "other".
        const char* kind = !type                                       ? "no type"
                           : IsEqualGUID(*type, MEDIATYPE_Interleaved) ? "Interleaved"
                           : IsEqualGUID(*type, MEDIATYPE_Video)       ? "Video"
                                                                       : "other type";
        const bool capture = category && IsEqualGUID(*category, PIN_CATEGORY_CAPTURE);
        const HRESULT hr =
            log_.Step(std::string("FindInterface ") + (capture ? "capture " : "other ") + kind);
        if (FAILED(hr)) return hr;
        // Any lookup not told to fail ends here, whatever its category or type. The configuration
        // then answers only for IAMStreamConfig and IUnknown.
        return config->QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE RenderStream(const GUID* category, const GUID* type, IUnknown*,
                                           IBaseFilter* compressor,
                                           IBaseFilter* renderer) override {
        // Only a preview video render with neither compressor nor renderer gets the expected
        // entry; any other combination is logged as "other".
        const bool asked = category && IsEqualGUID(*category, PIN_CATEGORY_PREVIEW) && type &&
                           IsEqualGUID(*type, MEDIATYPE_Video) && !compressor && !renderer;
        const HRESULT hr = log_.Step(asked ? "RenderStream preview video" : "RenderStream other");
        // With two links, success joins both. A failure stops after index 0, so the first pair
        // stays joined and the caller has half a graph to take down.
        for (size_t i = 0; i < links.size() && (SUCCEEDED(hr) || i < 1); ++i)
            Link(links[i].first, links[i].second);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetFiltergraph(IGraphBuilder**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOutputFileName(const GUID*, LPCOLESTR, IBaseFilter**,
                                                IFileSinkFilter**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ControlStream(const GUID*, const GUID*, IBaseFilter*, REFERENCE_TIME*,
                                            REFERENCE_TIME*, WORD, WORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE AllocCapFile(LPCOLESTR, DWORDLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyCaptureFile(LPOLESTR, LPOLESTR, int,
                                              IAMCopyCaptureFileProgress*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindPin(IUnknown*, PIN_DIRECTION, const GUID*, const GUID*, WINBOOL,
                                      int, IPin**) override {
        return E_NOTIMPL;
    }

  private:
    CallLog& log_;
};

// Gives the code under test the very graph and builder that the test holds, so the test can
// inspect them afterwards. It owns neither, so both must be alive whenever it is asked for them.
class FakeGraphFactory : public ComFactory {
  public:
    FakeGraphFactory(CallLog& log, FakeGraphBuilder* graph, FakeCaptureBuilder* builder)
        : log_(log), graph_(graph), builder_(builder) {}
    std::vector<FakeDevice> devices;
    // Makes a new enumerator from a copy of the list as it is now, and the caller owns it. This
    // step is not logged and cannot be told to fail.
    HRESULT CreateDeviceEnumerator(ICreateDevEnum** out) override {
        *out = new FakeCreateDevEnum(devices);
        return S_OK;
    }
    HRESULT CreateFilterGraph(IGraphBuilder** out) override {
        *out = nullptr;
        if (const HRESULT hr = log_.Step("CreateFilterGraph"); FAILED(hr)) return hr;
        // This reference is the caller's to release; the test's own keeps the graph alive after
        // that.
        graph_->AddRef();
        *out = graph_;
        return S_OK;
    }
    HRESULT CreateCaptureGraphBuilder(ICaptureGraphBuilder2** out) override {
        *out = nullptr;
        if (const HRESULT hr = log_.Step("CreateCaptureGraphBuilder"); FAILED(hr)) return hr;
        builder_->AddRef();
        *out = builder_;
        return S_OK;
    }

  private:
    CallLog& log_;
    FakeGraphBuilder* graph_;
    FakeCaptureBuilder* builder_;
};

// A camera whose preview render goes through a decoder into a renderer, as a render makes it;
// its first pin stays unconnected. Like a webcam, it has no interleaved capture pin.
struct CameraRig {
    // Declared first because the fakes and the factory below keep references to it: it is built
    // before them and destroyed after them.
    CallLog log;
    FakeGraphBuilder* graph = new FakeGraphBuilder(log);
    FakeCaptureBuilder* builder = new FakeCaptureBuilder(log);
    FakeFilter* camera = new FakeFilter(log, "camera");
    FakeFilter* decoder = new FakeFilter(log, "decoder");
    FakeFilter* renderer = new FakeFilter(log, "renderer");
    FakeKsControl* control = new FakeKsControl;
    FakeMoniker* moniker = new FakeMoniker(L"Camera", L"\\\\?\\usb#cam");
    FakeGraphFactory factory{log, graph, builder};

    CameraRig() {
        camera->AddPin("still", PINDIR_OUTPUT);
        FakePin* preview = camera->AddPin("preview", PINDIR_OUTPUT);
        FakePin* decoderIn = decoder->AddPin("in", PINDIR_INPUT);
        FakePin* decoderOut = decoder->AddPin("out", PINDIR_OUTPUT);
        FakePin* rendererIn = renderer->AddPin("in", PINDIR_INPUT);
        // The order matters: a failed render makes only the first pair, here camera to decoder,
        // and leaves decoder to renderer open.
        builder->links = {{preview, decoderIn}, {decoderOut, rendererIn}};
        // One reference for the rig and one for the camera filter, whose destructor releases it.
        control->AddRef();
        camera->control = control;
        // This second reference belongs to the moniker, which releases it in its destructor.
        camera->AddRef();
        moniker->object = static_cast<IBaseFilter*>(camera);
        moniker->log = &log;
        // The lookup for an interleaved pin fails, so the caller has to go on to another type,
        // such as Video, which succeeds.
        log.fail["FindInterface capture Interleaved"] = E_NOINTERFACE;
        // The same camera as seen through the device list. The entry holds no reference; the
        // enumerator adds one for each moniker it makes. Those monikers have no log, so only
        // bindings through `moniker` are recorded.
        factory.devices = {{L"Camera", L"\\\\?\\usb#cam", static_cast<IBaseFilter*>(camera)}};
    }
    // Drops the rig's own references. Camera and control each go from two to one at their turn;
    // releasing the moniker last deletes it, which frees the camera, and that in turn frees the
    // control.
    ~CameraRig() {
        for (IUnknown* u :
             std::vector<IUnknown*>{graph, builder, camera, decoder, renderer, control, moniker})
            u->Release();
    }
    // Borrowed pointers in a fixed order: nine objects, then the five pins filter by filter. Lists
    // taken at different times can be compared place by place as long as no pin is added between
    // them.
    std::vector<IUnknown*> Objects() const {
        std::vector<IUnknown*> all = {graph,   graph->media(), builder, builder->config, camera,
                                      decoder, renderer,       control, moniker};
        for (FakeFilter* f : {camera, decoder, renderer})
            for (FakePin* p : f->pins) all.push_back(p);
        return all;
    }
    // What every fake holds now: after a close, the same as before the open.
    std::vector<ULONG> Refs() const {
        std::vector<ULONG> refs;
        for (IUnknown* u : Objects()) {
            // IUnknown has no way to ask for the count, but Release returns what is left, so
            // adding one and dropping it again reads the count unchanged. In a new rig that is 2
            // for the camera and the control and 1 for the rest.
            u->AddRef();
            refs.push_back(u->Release());
        }
        return refs;
    }
};

}  // namespace camflash::win32::test
