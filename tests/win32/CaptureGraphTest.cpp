// The capture graph against fake DirectShow objects: the order of the open, which failures
// fail it and what they leave held, and the take-down of the filters downstream of the camera.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeGraph.h"
#include "device/win32/CaptureGraph.h"

namespace camflash::win32::test {
namespace {

const std::vector<std::string> kOpen = {
    "CreateFilterGraph",
    "CreateCaptureGraphBuilder",
    "QueryInterface IMediaControl",
    "SetFiltergraph",
    "BindToStorage",
    "BindToObject",
    "AddFilter camera as \"Video Filter\"",
    "FindInterface capture Interleaved",
    "FindInterface capture Video",
    "GetFormat",
    "SetFormat",
    "RenderStream preview video",
    "QueryInterface IKsControl",
};

// Depth first: the renderer behind the decoder goes before the decoder.
const std::vector<std::string> kTakeDown = {
    "Disconnect renderer.in", "Disconnect decoder.out",    "RemoveFilter renderer",
    "Disconnect decoder.in",  "Disconnect camera.preview", "RemoveFilter decoder",
};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CaptureGraph, OpensInOrderAsksFor1080pMjpgAndNeverRunsTheGraph) {
    CameraRig rig;
    const std::vector<ULONG> before = rig.Refs();
    {
        CaptureGraph graph(rig.factory);
        ASSERT_EQ(graph.Open(rig.moniker), S_OK);
        // The exact log also says that nothing ran, paused or stopped the graph.
        EXPECT_EQ(rig.log.calls, kOpen);
        EXPECT_EQ(graph.control(), static_cast<IKsControl*>(rig.control));

        const auto& set = rig.builder->config->setVideo;
        ASSERT_TRUE(set.has_value());
        EXPECT_EQ(set->bmiHeader.biWidth, 1920);
        EXPECT_EQ(set->bmiHeader.biHeight, 1080);
        EXPECT_TRUE(IsEqualGUID(rig.builder->config->setSubtype, MEDIASUBTYPE_MJPG));
        // The rest of the format stays as the device reported it.
        EXPECT_EQ(set->AvgTimePerFrame, 333333);
        EXPECT_EQ(set->bmiHeader.biBitCount, 16);

        // No moniker: a failure that leaves the open graph alone.
        rig.log.calls.clear();
        EXPECT_TRUE(FAILED(graph.Open(nullptr)));
        EXPECT_TRUE(rig.log.calls.empty());
        EXPECT_EQ(graph.control(), static_cast<IKsControl*>(rig.control));

        // Opening again takes the first graph down before it builds the second.
        ASSERT_EQ(graph.Open(rig.moniker), S_OK);
        EXPECT_EQ(rig.log.calls, Concat(kTakeDown, kOpen));

        rig.log.calls.clear();
        graph.Close();
        EXPECT_EQ(rig.log.calls, kTakeDown);
        EXPECT_EQ(graph.control(), nullptr);
        EXPECT_EQ(rig.Refs(), before);
        graph.Close();
        EXPECT_EQ(rig.log.calls, kTakeDown);
    }
    EXPECT_EQ(rig.Refs(), before);
}

TEST(CaptureGraph, EachStepFailingInTurn) {
    enum Outcome { kFailsClosed, kOpens, kOpensWithoutControl };
    const struct {
        const char* call;
        HRESULT answer;
        Outcome outcome;
        std::vector<std::string> notCalled;  // of the ones before the failure, for an open
        std::vector<std::string> takeDown;   // logged by the close of a failed open
    } cases[] = {
        {"CreateFilterGraph", REGDB_E_CLASSNOTREG, kFailsClosed, {}, {}},
        {"CreateCaptureGraphBuilder", E_OUTOFMEMORY, kFailsClosed, {}, {}},
        {"QueryInterface IMediaControl", E_NOINTERFACE, kFailsClosed, {}, {}},
        {"SetFiltergraph", E_UNEXPECTED, kFailsClosed, {}, {}},
        {"BindToStorage", STG_E_ACCESSDENIED, kFailsClosed, {}, {}},
        {"BindToObject", static_cast<HRESULT>(0x8007048Fu), kFailsClosed, {}, {}},
        {"AddFilter camera as \"Video Filter\"", VFW_E_DUPLICATE_NAME, kFailsClosed, {}, {}},
        // The format request is a wish: no interface, no format or a refusal opens all the same.
        {"FindInterface capture Interleaved", S_OK, kOpens, {"FindInterface capture Video"}, {}},
        {"FindInterface capture Video", E_NOINTERFACE, kOpens, {"GetFormat", "SetFormat"}, {}},
        {"GetFormat", E_FAIL, kOpens, {"SetFormat"}, {}},
        {"SetFormat", VFW_E_INVALIDMEDIATYPE, kOpens, {}, {}},
        // A render that stopped half way leaves its first link, which the close takes down.
        {"RenderStream preview video",
         VFW_E_CANNOT_RENDER,
         kFailsClosed,
         {},
         {"Disconnect decoder.in", "Disconnect camera.preview", "RemoveFilter decoder"}},
        {"QueryInterface IKsControl", E_NOINTERFACE, kOpensWithoutControl, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        CameraRig rig;
        rig.log.fail[c.call] = c.answer;
        const std::vector<ULONG> before = rig.Refs();
        CaptureGraph graph(rig.factory);
        const HRESULT hr = graph.Open(rig.moniker);

        std::vector<std::string> expected;
        for (const std::string& call : kOpen) {
            if (std::find(c.notCalled.begin(), c.notCalled.end(), call) != c.notCalled.end())
                continue;
            expected.push_back(call);
            if (call == c.call && c.outcome == kFailsClosed) break;
        }
        switch (c.outcome) {
            case kFailsClosed:
                EXPECT_EQ(hr, c.answer);
                EXPECT_EQ(rig.log.calls, Concat(expected, c.takeDown));
                EXPECT_EQ(graph.control(), nullptr);
                // Nothing is held after a failed open.
                EXPECT_EQ(rig.Refs(), before);
                continue;
            case kOpens:
                EXPECT_EQ(hr, S_OK);
                EXPECT_EQ(graph.control(), static_cast<IKsControl*>(rig.control));
                break;
            case kOpensWithoutControl:
                // Returned as it is, the graph left built.
                EXPECT_EQ(hr, c.answer);
                EXPECT_EQ(graph.control(), nullptr);
                EXPECT_GT(rig.graph->refs(), before[0]);
                break;
        }
        EXPECT_EQ(rig.log.calls, expected);
        rig.log.calls.clear();
        graph.Close();
        EXPECT_EQ(rig.log.calls, kTakeDown);
        EXPECT_EQ(rig.Refs(), before);
    }
}

TEST(CaptureGraph, TakeDownEndsWhereAPeerCannotBeQueried) {
    CameraRig rig;
    const std::vector<ULONG> before = rig.Refs();
    CaptureGraph graph(rig.factory);
    ASSERT_EQ(graph.Open(rig.moniker), S_OK);
    rig.decoder->pins[1]->peer->queryInfoAnswer = E_FAIL;  // the renderer's input
    rig.log.calls.clear();
    graph.Close();
    // The decoder's walk stops at the renderer, which stays; the decoder still goes.
    EXPECT_EQ(rig.log.calls,
              (std::vector<std::string>{"Disconnect decoder.in", "Disconnect camera.preview",
                                        "RemoveFilter decoder"}));
    EXPECT_EQ(rig.Refs(), before);
}

}  // namespace
}  // namespace camflash::win32::test
