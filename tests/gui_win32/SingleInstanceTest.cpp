// CamFlashAgent.exe as separate processes: one copy per session, the second brings the first to
// the front and ends without touching configure.ini; the language command restarts the program
// in the other language although the closing copy still holds the guard.
#include <gtest/gtest.h>
// windows.h first: tlhelp32.h builds on its types.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "WindowScript.h"

namespace camflash::test {
namespace {

namespace fs = std::filesystem;

const wchar_t kEnglishCaption[] = L"CamFlashAgent V1.3(Cypress)";
const wchar_t kChineseCaption[] = L"相机固件助手 V1.3(Cypress)";
constexpr int kCommandChinese = 32772;

// The program as the build left it; a path of the build machine is reached through Wine's Z:.
fs::path ProgramPath() {
    std::string path = CAMFLASH_AGENT_EXE;
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
    }
    return fs::path(path).make_preferred();
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

HWND WaitForWindow(const wchar_t* caption, DWORD ms) {
    HWND found = nullptr;
    PumpUntil([&] { return (found = ::FindWindowW(nullptr, caption)) != nullptr; }, ms);
    return found;
}

// Every process running a program from `folder`: the copies this test started and the ones they
// started in turn.
std::vector<DWORD> ProcessesFrom(const fs::path& folder) {
    std::vector<DWORD> found;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        const HANDLE process =
            ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (process == nullptr) continue;
        wchar_t image[MAX_PATH * 4] = {};
        DWORD length = static_cast<DWORD>(std::size(image));
        if (::QueryFullProcessImageNameW(process, 0, image, &length)) {
            std::error_code ignored;
            if (fs::equivalent(fs::path(image).parent_path(), folder, ignored)) {
                found.push_back(entry.th32ProcessID);
            }
        }
        ::CloseHandle(process);
    }
    ::CloseHandle(snapshot);
    return found;
}

int CountWindows(const wchar_t* caption) {
    struct Count {
        const wchar_t* caption;
        int n;
    } count{caption, 0};
    ::EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto* c = reinterpret_cast<Count*>(context);
            if (::IsWindowVisible(window) && Text(window) == c->caption) ++c->n;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count.n;
}

class Win32SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("camflash-w32app-" + std::to_string(::GetCurrentProcessId()));
        fs::create_directories(folder);
        program = folder / "CamFlashAgent.exe";
        fs::copy_file(ProgramPath(), program, fs::copy_options::overwrite_existing);
        std::ofstream(folder / "configure.ini", std::ios::binary)
            << "[Settings]\r\nlanguage=English\r\n";
        ::SetEnvironmentVariableW(L"CAMFLASH_BACKEND", L"sim");
    }
    void TearDown() override {
        for (const wchar_t* caption : {kEnglishCaption, kChineseCaption}) {
            if (HWND window = ::FindWindowW(nullptr, caption)) {
                ::PostMessageW(window, WM_CLOSE, 0, 0);
            }
        }
        for (PROCESS_INFORMATION& process : started) {
            if (::WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
                ::TerminateProcess(process.hProcess, 1);
            }
            ::CloseHandle(process.hProcess);
            ::CloseHandle(process.hThread);
        }
        PumpUntil([] { return ::FindWindowW(nullptr, kChineseCaption) == nullptr; }, 10000);
        // A copy that another one started late (or that never closed) is ended here: it holds the
        // output of this test, and ctest would wait for it without end.
        for (const DWORD id : ProcessesFrom(folder)) {
            if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
                if (::WaitForSingleObject(process, 10000) != WAIT_OBJECT_0) {
                    ADD_FAILURE() << "a copy of the program did not end: process " << id;
                    ::TerminateProcess(process, 1);
                    ::WaitForSingleObject(process, 10000);
                }
                ::CloseHandle(process);
            }
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    HANDLE Launch() {
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        std::wstring commandLine = L"\"" + program.wstring() + L"\"";
        if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                              nullptr, folder.c_str(), &startup, &process)) {
            ADD_FAILURE() << "cannot start the program: " << ::GetLastError();
            return nullptr;
        }
        started.push_back(process);
        return process.hProcess;
    }

    fs::path folder;
    fs::path program;
    std::vector<PROCESS_INFORMATION> started;
};

TEST_F(Win32SingleInstanceTest, SecondCopyShowsTheFirstAndLanguageCommandRestarts) {
    ASSERT_NE(Launch(), nullptr);
    const HWND first = WaitForWindow(kEnglishCaption, 30000);
    ASSERT_NE(first, nullptr);
    ::ShowWindow(first, SW_MINIMIZE);
    PumpUntil([&] { return ::IsIconic(first) != FALSE; }, 5000);
    const std::string settings = ReadFile(folder / "configure.ini");

    const HANDLE second = Launch();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(::WaitForSingleObject(second, 30000), WAIT_OBJECT_0);
    DWORD code = 99;
    ::GetExitCodeProcess(second, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(PumpUntil([&] { return ::IsIconic(first) == FALSE; }, 5000))
        << "the running window was not restored";
    EXPECT_EQ(CountWindows(kEnglishCaption), 1);
    EXPECT_EQ(ReadFile(folder / "configure.ini"), settings);

    // Chinese: the file is rewritten, this copy ends and a new one opens in Chinese.
    ::PostMessageW(first, WM_COMMAND, kCommandChinese, 0);
    EXPECT_EQ(::WaitForSingleObject(started[0].hProcess, 30000), WAIT_OBJECT_0);
    EXPECT_NE(WaitForWindow(kChineseCaption, 30000), nullptr);
    EXPECT_EQ(CountWindows(kEnglishCaption), 0);
    wchar_t value[32] = {};
    ::GetPrivateProfileStringW(L"Settings", L"language", L"", value, 32,
                               (folder / "configure.ini").c_str());
    EXPECT_STREQ(value, L"Chinese");
}

}  // namespace
}  // namespace camflash::test
