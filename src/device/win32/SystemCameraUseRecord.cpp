// The one file of this backend that reads the registry.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "device/win32/CameraUseRecord.h"

namespace camflash::win32 {

namespace {

constexpr wchar_t kConsentStore[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\"
    L"webcam";
// Programs that are not packaged keep their entries one level further down.
constexpr wchar_t kNonPackaged[] = L"NonPackaged";

bool ReadTime(HKEY key, const wchar_t* name, uint64_t& out) {
    DWORD type = 0, size = sizeof out;
    out = 0;
    return ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&out), &size) ==
               ERROR_SUCCESS &&
           type == REG_QWORD;
}

std::vector<std::wstring> Subkeys(HKEY key) {
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        const LONG rc = ::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc == ERROR_SUCCESS) names.emplace_back(name, length);
    }
    return names;
}

// A program's entry: begun and not stopped.
bool InUse(HKEY key) {
    uint64_t start = 0, stop = 0;
    return ReadTime(key, L"LastUsedTimeStart", start) && start != 0 &&
           ReadTime(key, L"LastUsedTimeStop", stop) && stop == 0;
}

// Any entry below `key`, down to `depth` levels.
bool AnyInUse(HKEY key, int depth) {
    for (const std::wstring& name : Subkeys(key)) {
        HKEY child = nullptr;
        if (::RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
        const bool used =
            InUse(child) || (depth > 1 && name == kNonPackaged && AnyInUse(child, depth - 1));
        ::RegCloseKey(child);
        if (used) return true;
    }
    return false;
}

class RegistryCameraUseRecord : public CameraUseRecord {
  public:
    explicit RegistryCameraUseRecord(std::wstring subkey) : subkey_(std::move(subkey)) {}
    bool AnyProgramUsingACamera() override {
        HKEY root = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, subkey_.c_str(), 0, KEY_READ, &root) !=
            ERROR_SUCCESS)
            return false;
        const bool used = AnyInUse(root, 2);
        ::RegCloseKey(root);
        return used;
    }

  private:
    std::wstring subkey_;
};

}  // namespace

std::shared_ptr<CameraUseRecord> SystemCameraUseRecord(std::wstring subkey) {
    return std::make_shared<RegistryCameraUseRecord>(subkey.empty() ? kConsentStore
                                                                    : std::move(subkey));
}

}  // namespace camflash::win32
