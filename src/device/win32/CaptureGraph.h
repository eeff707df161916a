#pragma once

// windows.h first: the other Win32 headers build on its types.
// clang-format off
#include <windows.h>
#include <dshow.h>
#include <ks.h>
#include <ksproxy.h>
// clang-format on

#include "device/win32/ComFactory.h"
#include "device/win32/ComRef.h"

namespace camflash::win32 {

// The small capture graph that holds an open camera: its capture filter, fully connected and
// configured but never run, and the filter's kernel-streaming control through which every
// extension-unit request goes.
class CaptureGraph {
  public:
    explicit CaptureGraph(ComFactory& factory) : factory_(factory) {}
    ~CaptureGraph() { Close(); }
    CaptureGraph(const CaptureGraph&) = delete;
    CaptureGraph& operator=(const CaptureGraph&) = delete;

    // Builds the graph around `moniker`'s filter: filter graph, capture graph builder, the
    // filter added as "Video Filter", a 1920x1080 MJPG format request whose outcome does not
    // matter, and the preview render (whose failure fails the open). Any failure up to there
    // closes everything and returns its code. The IKsControl query comes last; its failure is
    // returned with the graph left built and no control.
    HRESULT Open(IMoniker* moniker);
    // Removes the filters downstream of the capture filter and gives every reference up, in
    // the order the open took them, the graph last. Harmless when nothing is open.
    void Close();

    // Runs the graph and stops it again at once: whether the camera can stream now. A camera
    // that another program streams from refuses with its code. E_POINTER when nothing is open.
    HRESULT TryRun();

    IKsControl* control() const { return ksControl_.get(); }
    IBaseFilter* filter() const { return captureFilter_.get(); }

  private:
    HRESULT ConfigureStream();
    void RemoveDownstream(IBaseFilter* filter);

    ComFactory& factory_;
    ComRef<IMediaControl> mediaControl_;
    ComRef<ICaptureGraphBuilder2> captureBuilder_;
    ComRef<IGraphBuilder> graph_;
    ComRef<IBaseFilter> captureFilter_;
    ComRef<IKsControl> ksControl_;
    ComRef<IMoniker> moniker_;
};

}  // namespace camflash::win32
