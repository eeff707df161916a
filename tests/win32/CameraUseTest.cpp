// Whether another program streams from a camera on Windows: the system's camera-in-use record
// (here the registry under Wine, or a fake) and the capture graph's trial run on fake
// DirectShow objects.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeGraph.h"
#include "device/win32/CameraUseRecord.h"
#include "device/win32/CaptureGraph.h"
#include "device/win32/Win32CameraChannel.h"

namespace camflash::win32::test {
namespace {

class FakeUseRecord : public CameraUseRecord {
  public:
    bool AnyProgramUsingACamera() override {
        ++asked;
        return using_;
    }
    bool using_ = false;
    int asked = 0;
};

size_t Count(const CallLog& log, const std::string& call) {
    return static_cast<size_t>(std::count(log.calls.begin(), log.calls.end(), call));
}

// The graph runs only when the record says some program uses a camera; a refusal of the run
// is this camera in use, a run that starts is stopped at once.
TEST(Win32CameraUse, TheGraphIsTriedOnlyWhileTheRecordSaysACameraIsUsed) {
    const struct {
        const char* name;
        bool recorded;
        HRESULT run;
        Status expected;
        size_t runs, stops;
    } cases[] = {
        {"nobody uses a camera", false, S_OK, 0, 0, 0},
        {"another camera is used", true, S_OK, 0, 1, 1},
        {"this camera refuses", true, static_cast<HRESULT>(0x800705AAu), 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig rig;
        auto graph = std::make_unique<CaptureGraph>(rig.factory);
        ASSERT_EQ(graph->Open(rig.moniker), S_OK);
        rig.log.calls.clear();
        rig.log.fail["IMediaControl::Run"] = c.run;
        auto record = std::make_shared<FakeUseRecord>();
        record->using_ = c.recorded;
        ComRef<IKsControl> control(graph->control());
        control->AddRef();
        Win32CameraChannel channel(std::move(graph), std::move(control), "p", {}, record);
        EXPECT_EQ(channel.InUse(), c.expected);
        EXPECT_EQ(record->asked, 1);
        EXPECT_EQ(Count(rig.log, "IMediaControl::Run"), c.runs);
        EXPECT_EQ(Count(rig.log, "IMediaControl::Stop"), c.stops);
    }
    // Without a graph or a record it cannot tell.
    Win32CameraChannel bare(nullptr, ComRef<IKsControl>(), "p", {},
                            std::make_shared<FakeUseRecord>());
    EXPECT_LT(bare.InUse(), 0);
    EXPECT_LT(Win32CameraChannel(nullptr, ComRef<IKsControl>(), "p").InUse(), 0);
    CameraRig idle;
    EXPECT_EQ(CaptureGraph(idle.factory).TryRun(), E_POINTER);
}

// The consent store's layout: a key per packaged program, and one per other program under
// NonPackaged, each with the times it last began and stopped using the webcam.
class ConsentStore : public ::testing::Test {
  protected:
    const std::wstring root = L"Software\\CamFlashTest\\ConsentStore\\webcam";
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\CamFlashTest"); }
    void Entry(const std::wstring& program, ULONGLONG start, ULONGLONG stop) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (root + L"\\" + program).c_str(), 0, nullptr,
                                    0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(key, L"LastUsedTimeStart", 0, REG_QWORD,
                         reinterpret_cast<const BYTE*>(&start), sizeof start);
        ::RegSetValueExW(key, L"LastUsedTimeStop", 0, REG_QWORD,
                         reinterpret_cast<const BYTE*>(&stop), sizeof stop);
        ::RegCloseKey(key);
    }
};

TEST_F(ConsentStore, AProgramThatBeganAndDidNotStopUsesACamera) {
    auto record = SystemCameraUseRecord(root);
    EXPECT_FALSE(record->AnyProgramUsingACamera());  // no store at all
    Entry(L"Microsoft.WindowsCamera_8wekyb3d8bbwe", 1000, 2000);
    Entry(L"NonPackaged\\C:#Program Files#Meeting#meeting.exe", 3000, 4000);
    Entry(L"NeverUsed_1", 0, 0);
    EXPECT_FALSE(record->AnyProgramUsingACamera());
    Entry(L"NonPackaged\\C:#Program Files#Meeting#meeting.exe", 5000, 0);
    EXPECT_TRUE(record->AnyProgramUsingACamera());
    Entry(L"NonPackaged\\C:#Program Files#Meeting#meeting.exe", 5000, 6000);
    Entry(L"Microsoft.WindowsCamera_8wekyb3d8bbwe", 7000, 0);
    EXPECT_TRUE(record->AnyProgramUsingACamera());
}

}  // namespace
}  // namespace camflash::win32::test
