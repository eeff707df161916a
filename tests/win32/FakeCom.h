#pragma once

// windows.h first: the other Win32 headers build on its types.
// clang-format off
#include <windows.h>
#include <dshow.h>
#include <ks.h>
#include <ksproxy.h>
// clang-format on

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace camflash::win32::test {

// COM interfaces have no virtual destructor; a fake is only ever deleted as itself (Release).
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Reference counting and QueryInterface for one interface (plus IUnknown).
template <typename I>
class FakeUnknown : public I {
  public:
    explicit FakeUnknown(const IID& iid) : iid_(iid) {}
    virtual ~FakeUnknown() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
            *out = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    // The references held now, the caller's included.
    ULONG refs() const { return refs_; }

  private:
    IID iid_;
    std::atomic<ULONG> refs_{1};
};

// The calls that a group of fakes saw, in order, and the calls that are told to fail: a call
// named in `fail` answers with its code.
struct CallLog {
    std::vector<std::string> calls;
    std::map<std::string, HRESULT> fail;
    HRESULT Step(const std::string& call) {
        calls.push_back(call);
        const auto it = fail.find(call);
        return it == fail.end() ? S_OK : it->second;
    }
};

// Records every KsProperty request and answers with a fixed HRESULT, or with what `respond`
// makes of the request when given; a GET gets 0xA5 bytes.
class FakeKsControl : public FakeUnknown<IKsControl> {
  public:
    FakeKsControl() : FakeUnknown(IID_IKsControl) {}
    struct Call {
        std::array<uint8_t, 32> request;
        ULONG requestLength;
        ULONG dataLength;
    };
    HRESULT answer = S_OK;
    std::function<HRESULT(const Call&)> respond;
    std::vector<Call> calls;

    HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG length, LPVOID data,
                                         ULONG dataLength, ULONG* returned) override {
        Call call{};
        std::memcpy(call.request.data(), property, std::min<ULONG>(length, 32));
        call.requestLength = length;
        call.dataLength = dataLength;
        calls.push_back(call);
        if ((property->Flags & KSPROPERTY_TYPE_GET) && data) std::memset(data, 0xA5, dataLength);
        if (returned) *returned = dataLength;
        return respond ? respond(call) : answer;
    }
    HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD, ULONG, LPVOID, ULONG, ULONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG*) override {
        return E_NOTIMPL;
    }
};

// A device's property store: "FriendlyName" and "DevicePath" when given.
class FakePropertyBag : public FakeUnknown<IPropertyBag> {
  public:
    FakePropertyBag(std::optional<std::wstring> name, std::optional<std::wstring> path)
        : FakeUnknown(IID_IPropertyBag), name_(std::move(name)), path_(std::move(path)) {}
    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR property, VARIANT* value, IErrorLog*) override {
        const std::optional<std::wstring>& v = std::wcscmp(property, L"FriendlyName") == 0 ? name_
                                               : std::wcscmp(property, L"DevicePath") == 0
                                                   ? path_
                                                   : std::optional<std::wstring>();
        if (!v) return E_FAIL;
        value->vt = VT_BSTR;
        value->bstrVal = ::SysAllocString(v->c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

  private:
    std::optional<std::wstring> name_, path_;
};

// A device moniker: binds to its property store, and to `object` when one is given. With a
// `log`, both bindings are logged and may be told to fail.
class FakeMoniker : public FakeUnknown<IMoniker> {
  public:
    FakeMoniker(std::optional<std::wstring> name, std::optional<std::wstring> path)
        : FakeUnknown(IID_IMoniker), name_(std::move(name)), path_(std::move(path)) {}
    ~FakeMoniker() override {
        if (object) object->Release();
    }
    IUnknown* object = nullptr;  // one reference held
    CallLog* log = nullptr;

    HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** out) override {
        *out = nullptr;
        if (log) {
            if (const HRESULT hr = log->Step("BindToStorage"); FAILED(hr)) return hr;
        }
        if (!IsEqualIID(iid, IID_IPropertyBag)) return E_NOINTERFACE;
        *out = static_cast<IPropertyBag*>(new FakePropertyBag(name_, path_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** out) override {
        *out = nullptr;
        if (log) {
            if (const HRESULT hr = log->Step("BindToObject"); FAILED(hr)) return hr;
        }
        return object ? object->QueryInterface(iid, out) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Save(IStream*, WINBOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ComposeWith(IMoniker*, WINBOOL, IMoniker**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Enum(WINBOOL, IEnumMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsEqual(IMoniker*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Hash(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsRunning(IBindCtx*, IMoniker*, IMoniker*) override {
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Inverse(IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*,
                                               IMoniker**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsSystemMoniker(DWORD*) override { return S_FALSE; }

  private:
    std::optional<std::wstring> name_, path_;
};

struct FakeDevice {
    std::optional<std::wstring> name;
    std::optional<std::wstring> path;
    IUnknown* object = nullptr;  // what the moniker binds to; not held here
};

class FakeEnumMoniker : public FakeUnknown<IEnumMoniker> {
  public:
    explicit FakeEnumMoniker(std::vector<FakeDevice> devices)
        : FakeUnknown(IID_IEnumMoniker), devices_(std::move(devices)) {}
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IMoniker** out, ULONG* fetched) override {
        if (count != 1) return E_INVALIDARG;
        if (next_ >= devices_.size()) {
            if (fetched) *fetched = 0;
            return S_FALSE;
        }
        const FakeDevice& d = devices_[next_++];
        auto* moniker = new FakeMoniker(d.name, d.path);
        if (d.object) {
            d.object->AddRef();
            moniker->object = d.object;
        }
        *out = moniker;
        if (fetched) *fetched = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker**) override { return E_NOTIMPL; }

  private:
    std::vector<FakeDevice> devices_;
    size_t next_ = 0;
};

// The system device enumerator: the video input category holds `devices`; any other category
// is empty (S_FALSE and no enumerator, as the real one answers).
class FakeCreateDevEnum : public FakeUnknown<ICreateDevEnum> {
  public:
    explicit FakeCreateDevEnum(std::vector<FakeDevice> devices)
        : FakeUnknown(IID_ICreateDevEnum), devices_(std::move(devices)) {}
    HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID category, IEnumMoniker** out,
                                                    DWORD) override {
        *out = nullptr;
        if (!IsEqualGUID(category, CLSID_VideoInputDeviceCategory) || devices_.empty())
            return S_FALSE;
        *out = new FakeEnumMoniker(devices_);
        return S_OK;
    }

  private:
    std::vector<FakeDevice> devices_;
};

}  // namespace camflash::win32::test
