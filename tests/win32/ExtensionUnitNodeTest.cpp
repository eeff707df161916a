// The extension units' nodes found through the capture filter's topology, and the documented
// nodes where the topology cannot tell.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "FakeGraph.h"
#include "device/win32/ExtensionUnitNode.h"
#include "device/win32/KsTopologyInfo.h"
#include "device/win32/Win32Backend.h"

namespace camflash::win32::test {
namespace {

// The other nodes of a webcam's topology: KSNODETYPE_VIDEO_CAMERA_TERMINAL and _PROCESSING.
constexpr GUID kCameraTerminal = {
    0xDFF229E6, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kVideoProcessing = {
    0xDFF229E5, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// A topology reduced to a list of node types. Only the node count and the type of a node get real
// answers; categories, connections, names and node instances return E_NOTIMPL, so a lookup that
// came to depend on them would fail here.
class FakeTopology : public FakeUnknown<IKsTopologyInfo> {
  public:
    explicit FakeTopology(std::vector<GUID> types)
        : FakeUnknown(kIidKsTopologyInfo), types_(std::move(types)) {}
    // Returned by get_NumNodes after the count has been written. With E_FAIL the count still reads
    // 5 for the webcam list, so a lookup that ignored the result would walk the nodes and find the
    // main unit at 4 instead of answering 2.
    HRESULT numNodesAnswer = S_OK;

    HRESULT STDMETHODCALLTYPE get_NumNodes(DWORD* count) override {
        *count = static_cast<DWORD>(types_.size());
        return numNodesAnswer;
    }
    HRESULT STDMETHODCALLTYPE get_NodeType(DWORD node, GUID* type) override {
        if (node >= types_.size()) return E_INVALIDARG;
        *type = types_[node];
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NumCategories(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Category(DWORD, GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NumConnections(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ConnectionInfo(DWORD, KSTOPOLOGY_CONNECTION*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_NodeName(DWORD, WCHAR*, DWORD, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateNodeInstance(DWORD, REFIID, void** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }

  private:
    // The position in the list is the node number.
    std::vector<GUID> types_;
};

// Reads a field of the raw 32-byte request in host byte order; `at` must be 28 or less, as nothing
// checks it. The request is laid out as a KSP_NODE: set GUID at 0, property id at 16, flags at 20,
// node at 24. The copy avoids an unaligned read.
uint32_t U32(const std::array<uint8_t, 32>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

constexpr HRESULT kSetNotFound = static_cast<HRESULT>(0x80070492u);  // ERROR_SET_NOT_FOUND

// The control answers a set-support request with yes for the (unit, node) pairs in `supports`;
// any other request fails.
void Supports(FakeKsControl* control, std::set<std::pair<const ExtensionUnit*, uint32_t>> yes) {
    // The pairs are captured by value because the control calls this long after Supports has
    // returned. The units are held by pointer and must outlive the control's use of it.
    control->respond = [yes](const FakeKsControl::Call& call) {
        // The flags must match exactly and no data buffer may come along, so a plain get or set is
        // refused even for a listed pair.
        if (U32(call.request, 20) != (KSPROPERTY_TYPE_SETSUPPORT | KSPROPERTY_TYPE_TOPOLOGY) ||
            call.dataLength != 0)
            return E_INVALIDARG;
        for (const auto& [unit, node] : yes)
            if (std::memcmp(call.request.data(), unit->guid.data(), 16) == 0 &&
                U32(call.request, 24) == node)
                return S_OK;
        return kSetNotFound;
    };
}

TEST(Win32ExtensionUnitNode, FoundInTheTopologyOrTheDocumentedNode) {
    const GUID dev = kNodeTypeDevSpecific;
    // Dev-specific nodes sit at 2, 3 and 4, the only ones a lookup is expected to ask.
    const std::vector<GUID> webcam = {kCameraTerminal, kVideoProcessing, dev, dev, dev};
    const struct {
        const char* what;
        std::optional<std::vector<GUID>> topology;  // none: the filter has no IKsTopologyInfo
        HRESULT numNodes;
        std::set<std::pair<const ExtensionUnit*, uint32_t>> yes;
        // Where the topology gives no single answer, the expected nodes are 2 for main and 3 for
        // naming. In "only the main unit" both end at 3: main was found there, naming fell back to
        // it.
        uint32_t main, naming;
        std::vector<uint32_t> mainProbed, namingProbed;  // the nodes asked, in order
    } cases[] = {
        {"no topology", std::nullopt, S_OK, {}, 2, 3, {}, {}},
        {"node count fails", webcam, E_FAIL, {{&kMainUnit, 4}}, 2, 3, {}, {}},
        {"each unit at its own node",
         webcam,
         S_OK,
         {{&kMainUnit, 4}, {&kNamingUnit, 2}},
         4,
         2,
         {2, 3, 4},
         {2, 3, 4}},
        {"only the main unit", webcam, S_OK, {{&kMainUnit, 3}}, 3, 3, {2, 3, 4}, {2, 3, 4}},
        {"no node carries either set", webcam, S_OK, {}, 2, 3, {2, 3, 4}, {2, 3, 4}},
        // A driver that says yes on more than one node tells nothing about where the unit is;
        // the second yes ends the walk.
        {"several nodes say yes",
         webcam,
         S_OK,
         {{&kMainUnit, 2}, {&kMainUnit, 4}, {&kNamingUnit, 2}, {&kNamingUnit, 3}},
         2,
         3,
         {2, 3, 4},
         {2, 3}},
        {"no dev-specific node",
         std::vector<GUID>{kCameraTerminal, kVideoProcessing},
         S_OK,
         {},
         2,
         3,
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CallLog log;
        auto* filter = new FakeFilter(log, "camera");
        auto* control = new FakeKsControl;
        if (c.topology) {
            auto* topology = new FakeTopology(*c.topology);
            topology->numNodesAnswer = c.numNodes;
            filter->extra = static_cast<IKsTopologyInfo*>(topology);
            filter->extraIid = kIidKsTopologyInfo;
        }
        Supports(control, c.yes);

        EXPECT_EQ(ExtensionUnitNode(filter, control, kMainUnit), c.main);
        // Copied before the clear, since both lookups log to the same control.
        const auto mainCalls = control->calls;
        control->calls.clear();
        EXPECT_EQ(ExtensionUnitNode(filter, control, kNamingUnit), c.naming);
        const auto namingCalls = control->calls;

        const auto nodes = [](const std::vector<FakeKsControl::Call>& calls) {
            std::vector<uint32_t> asked;
            for (const auto& call : calls) {
                EXPECT_EQ(call.requestLength, 32u);
                asked.push_back(U32(call.request, 24));
            }
            return asked;
        };
        // Order and length both count. With several yes answers, main says yes at 2 and 4 and is
        // asked at all three nodes, while naming says yes at 2 and 3 and is never asked at 4.
        EXPECT_EQ(nodes(mainCalls), c.mainProbed);
        EXPECT_EQ(nodes(namingCalls), c.namingProbed);
        filter->Release();
        control->Release();
    }
}

// Through the backend: the channel addresses the nodes that the open found.
TEST(Win32ExtensionUnitNode, TheOpenedChannelAddressesTheFoundNodes) {
    for (const bool withTopology : {true, false}) {
        SCOPED_TRACE(withTopology ? "with topology" : "without topology");
        CameraRig rig;
        if (withTopology) {
            rig.camera->extra = static_cast<IKsTopologyInfo*>(new FakeTopology(
                {kCameraTerminal, kVideoProcessing, kNodeTypeDevSpecific, kNodeTypeDevSpecific}));
            rig.camera->extraIid = kIidKsTopologyInfo;
        }
        // The reverse of the documented nodes, so a found node cannot be mistaken for a fallback.
        // Without a topology these answers must have no effect.
        Supports(rig.control, {{&kMainUnit, 3}, {&kNamingUnit, 2}});
        // The rig owns the factory, so the shared pointer gets a deleter that does nothing. The
        // rig is declared first and thus outlives the backend and the channel.
        Win32Backend backend(std::shared_ptr<ComFactory>(&rig.factory, [](ComFactory*) {}));
        std::unique_ptr<CameraChannel> channel;
        ASSERT_EQ(backend.Open({"\\\\?\\USB#CAM", "x"}, channel), kStatusOk);
        ASSERT_NE(channel, nullptr);

        // The responder from Supports would answer the transfers below with E_INVALIDARG. Clearing
        // the log drops what the open sent, leaving exactly the two transfers to count.
        rig.control->respond = nullptr;
        rig.control->calls.clear();
        uint8_t data[60] = {};
        EXPECT_EQ(channel->Control(kMainUnit, 9, kGet, data, sizeof data), 0);
        EXPECT_EQ(channel->Control(kNamingUnit, 1, kGet, data, sizeof data), 0);
        ASSERT_EQ(rig.control->calls.size(), 2u);
        EXPECT_EQ(U32(rig.control->calls[0].request, 24), withTopology ? 3u : 2u);
        EXPECT_EQ(U32(rig.control->calls[1].request, 24), withTopology ? 2u : 3u);
        // KSPROPERTY_TYPE_GET (1) combined with KSPROPERTY_TYPE_TOPOLOGY (0x10000000); the
        // topology flag is what makes the driver read the node field.
        EXPECT_EQ(U32(rig.control->calls[0].request, 20), 0x10000001u);
    }
}

}  // namespace
}  // namespace camflash::win32::test
