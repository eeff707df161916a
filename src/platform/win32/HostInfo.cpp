/*
 * Describes the computer as UTF-8 text: its name, and the system version followed by the processor
 * architecture. Both functions stand alone and keep no state, and a query that fails shortens the
 * text or leaves it empty instead of raising an error.
 */
#include "platform/HostInfo.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace camflash {

std::string HostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size)) return {};
    // On success size holds the length without the terminator.
    return Utf8FromWide(std::wstring(name, size));
}

std::string SystemDescription() {
    // GetVersionEx reports what the program's manifest claims to support; ntdll's answer is
    // the system's own.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW v{};
    // RtlGetVersion reads this size to learn which structure it was given, so it must be set
    // before the call.
    v.dwOSVersionInfoSize = sizeof v;
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto get = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                           reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                     : nullptr;
    std::string text = "Windows";
    if (get && get(&v) == 0)
        text += " " + std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) +
                "." + std::to_string(v.dwBuildNumber);
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
            return text + " x86_64";
        case PROCESSOR_ARCHITECTURE_ARM64:
            return text + " arm64";
        case PROCESSOR_ARCHITECTURE_INTEL:
            return text + " x86";
        default:
            return text;
    }
}

}  // namespace camflash
