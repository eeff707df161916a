// The name dialog's presenter with a recording view, on the simulated camera.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "device/CaptureVideo.h"
#include "device/ExtensionUnit.h"
#include "device/sim/SimBackend.h"
#include "res/StringTable.h"
#include "ui/settings/NameSettingPresenter.h"
#include "ui/settings/NameSettingView.h"

namespace camflash::test {
namespace {

using P = NameSettingPresenter;

// Stands in for the dialog window: texts and names keep the last value per control id, while
// messages grow in call order, so tests can compare whole maps and count messages.
class RecordingView : public NameSettingView {
  public:
    void SetText(int controlId, int stringId) override { texts[controlId] = stringId; }
    void SetName(int fieldId, const std::string& utf8) override { names[fieldId] = utf8; }
    // Uses find rather than operator[], so reading a field nobody filled gives an empty string and
    // adds no entry to a map the tests compare as a whole.
    std::string Name(int fieldId) const override {
        const auto it = names.find(fieldId);
        return it == names.end() ? std::string() : it->second;
    }
    void ShowMessage(int stringId) override { messages.push_back(stringId); }

    std::map<int, int> texts;
    std::map<int, std::string> names;
    std::vector<int> messages;
};

class NameSettingPresenterTest : public ::testing::Test {
  protected:
    // Builds the backend, the device on it and the presenter in that order, opening the first
    // enumerated camera before the presenter gets it. Returns void because gtest's ASSERT macros
    // need that.
    void Camera(const sim::SimCameraConfig& config = {}) {
        backend = std::make_unique<SimBackend>(1, config, sim::SimClock::Manual());
        device = std::make_unique<CaptureVideo>(*backend);
        std::vector<DeviceEntry> entries;
        ASSERT_GE(backend->Enumerate(entries), 0);
        ASSERT_GE(device->OpenDevice(&entries.at(0).id), 0);
        presenter = std::make_unique<P>(view, device.get());
    }
    // Keeps only requests to the naming unit in one direction, so traffic on other nodes cannot
    // disturb the counts. Refused requests are logged and counted too.
    std::vector<sim::SimRequest> NameRequests(uint32_t direction) const {
        std::vector<sim::SimRequest> out;
        for (const auto& r : backend->camera(0).log()) {
            if (r.node == kNamingUnit.node && r.direction == direction) out.push_back(r);
        }
        return out;
    }
    // Presses a Set button with `name` in its field; returns the message shown.
    int Set(int buttonId, const std::string& name) {
        // The presenter is given only the button id, so the name has to be in the view before the
        // press. A button other than kIdSetUvc fills the UAC field.
        view.names[buttonId == P::kIdSetUvc ? P::kIdUvcName : P::kIdUacName] = name;
        view.messages.clear();
        presenter->OnSetName(buttonId);
        EXPECT_EQ(view.messages.size(), 1u);
        return view.messages.empty() ? 0 : view.messages.back();
    }

    // Members are destroyed in reverse order: the presenter goes before the device and view it was
    // given, and the device before its backend. Keep this order when adding members.
    RecordingView view;
    std::unique_ptr<SimBackend> backend;
    std::unique_ptr<CaptureVideo> device;
    std::unique_ptr<P> presenter;
};

TEST_F(NameSettingPresenterTest, OpensWithItsTextsAndBothNamesOfTheCamera) {
    Camera();
    presenter->OnInitDialog();
    EXPECT_EQ(view.texts, (std::map<int, int>{{P::kIdCaption, P::kStringCaption},
                                              {P::kIdUvcLabel, kStringUvcName},
                                              {P::kIdUacLabel, kStringUacName},
                                              {P::kIdSetUvc, P::kStringSet},
                                              {P::kIdSetUac, P::kStringSet},
                                              {P::kIdQuery, P::kStringQuery}}));
    EXPECT_EQ(view.names,
              (std::map<int, std::string>{{P::kIdUvcName, "Simulated Conference Camera"},
                                          {P::kIdUacName, "Simulated Conference Microphone"}}));
    EXPECT_EQ(NameRequests(kGet).size(), 2u);
    presenter->OnInitDialog();  // once only
    EXPECT_EQ(NameRequests(kGet).size(), 2u);
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(NameSettingPresenterTest, SendsOnlyNamesTheRulesAllow) {
    Camera();
    struct Case {
        const char* what;
        int button;
        std::string name;
        bool sent;
    };
    // Two separate limits are tested: 33 ASCII letters take just 33 bytes yet are refused for
    // their character count, while 22 CJK characters stay under 32 but need 22 * 3 = 66 bytes.
    std::string cjk21, cjk22;
    for (int i = 0; i < 21; ++i) cjk21 += "\xE4\xB8\xAD";  // U+4E2D, 3 bytes each
    cjk22 = cjk21 + "\xE4\xB8\xAD";
    const Case cases[] = {
        {"32 characters", P::kIdSetUvc, std::string(32, 'a'), true},
        {"33 characters", P::kIdSetUvc, std::string(33, 'b'), false},
        {"empty", P::kIdSetUac, "", false},
        {"21 CJK characters fit 63 bytes", P::kIdSetUac, cjk21, true},
        {"22 CJK characters need 66 bytes", P::kIdSetUvc, cjk22, false},
        {"escape sequence", P::kIdSetUvc, "Cam\x1b[2J", false},
        {"line break", P::kIdSetUac, "Cam\nFAKE", false},
        {"C1 control U+009B", P::kIdSetUvc, "Cam\xC2\x9B", false},
        {"not UTF-8", P::kIdSetUac, "Cam\xFF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend->camera(0).ClearLog();
        // Each refusal shows the same too-long message, even for an empty name or a control
        // character.
        EXPECT_EQ(Set(c.button, c.name), c.sent ? kStringNameSet : kStringNameTooLong);
        const auto sets = NameRequests(kSet);
        if (!c.sent) {
            EXPECT_TRUE(sets.empty());
            continue;
        }
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].selector, c.button == P::kIdSetUvc ? 1u : 2u);
        // The payload is 64 bytes whatever the name's length, with zeros after the name; the
        // 63-byte case leaves a single zero at the end.
        std::vector<uint8_t> expected(64, 0);
        std::copy(c.name.begin(), c.name.end(), expected.begin());
        EXPECT_EQ(sets[0].bytes, expected);
        EXPECT_EQ(
            c.button == P::kIdSetUvc ? backend->camera(0).uvcName() : backend->camera(0).uacName(),
            c.name);
        EXPECT_TRUE(NameRequests(kGet).empty());  // no query follows a set
    }
}

TEST_F(NameSettingPresenterTest, BusyCameraKeepsItsNameUntilTheOtherWriterLetsGo) {
    Camera();
    // A second handle on the same backend plays the other writer; opening it by the first device's
    // moniker makes both reach the same camera.
    CaptureVideo other(*backend);
    const DeviceIdentity camera = device->moniker();
    ASSERT_EQ(other.OpenDevice(&camera), kStatusOk);
    ASSERT_EQ(other.LockWrites(), kStatusOk);
    EXPECT_EQ(Set(P::kIdSetUvc, "Room 4"), kStringCameraBusy);
    EXPECT_TRUE(NameRequests(kSet).empty());
    // There is no explicit unlock, so closing this handle has to give up its write lock for the
    // next press to succeed.
    other.CloseDevice();
    EXPECT_EQ(Set(P::kIdSetUvc, "Room 4"), kStringNameSet);
    // The presenter let go of the camera again.
    ASSERT_EQ(other.OpenDevice(&camera), kStatusOk);
    EXPECT_EQ(other.LockWrites(), kStatusOk);
}

TEST_F(NameSettingPresenterTest, RefusedRequestsSayFailedAndKeepTheFields) {
    sim::SimCameraConfig config;
    sim::SimFault fault;
    // Only the node is set, and the test expects reads and writes of both names to be refused. The
    // fault must be in the config before Camera builds the backend from it.
    fault.node = kNamingUnit.node;
    config.faults.push_back(fault);
    Camera(config);
    view.names[P::kIdUacName] = "typed";
    presenter->OnInitDialog();
    EXPECT_EQ(view.names.count(P::kIdUvcName), 0u);
    EXPECT_EQ(view.names[P::kIdUacName], "typed");
    EXPECT_EQ(Set(P::kIdSetUvc, "Camera"), kStringNameSetFailed);
    EXPECT_TRUE(device->IsOpen());
    presenter->OnOk();  // Enter queries again
    // Two reads from opening the dialog plus two from OnOk make 4; the set in between goes in the
    // other direction.
    EXPECT_EQ(NameRequests(kGet).size(), 4u);
}

// With a null device the six texts are still filled in, but reads and writes are skipped silently.
// A press shows no message at all, unlike the refusals above.
TEST(NameSettingPresenterWithoutDevice, ReadsAndWritesNothing) {
    RecordingView view;
    P presenter(view, nullptr);
    presenter.OnInitDialog();
    EXPECT_EQ(view.texts.size(), 6u);
    view.names[P::kIdUvcName] = "name";
    presenter.OnSetName(P::kIdSetUvc);
    presenter.OnQuery();
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.names, (std::map<int, std::string>{{P::kIdUvcName, "name"}}));
}

}  // namespace
}  // namespace camflash::test
