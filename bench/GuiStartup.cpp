// Start-up of the desktop window to its first shown device, on one simulated camera, next to a
// bare dialog of the same size. Either way the program ends as soon as the window is on screen
// (and, for the main window, shows the camera's USB version), so the process's wall time and
// peak memory, taken by timeit, are those of the start-up.
//
//   gui_startup [--bare]
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <functional>

#include "device/sim/SimBackend.h"
#include "ui/qt/CCamFlashAgentDlg.h"

using namespace camflash;

namespace {

// Polls after every pass of the event loop until `ready` holds, then quits.
void QuitWhen(std::function<bool()> ready) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, ready] {
        if (!ready()) return;
        timer->stop();
        QCoreApplication::quit();
    });
    timer->start(0);
}

}  // namespace

int main(int argc, char** argv) {
    const bool bare = argc > 1 && std::strcmp(argv[1], "--bare") == 0;
    QApplication app(argc, argv);
    if (bare) {
        QDialog dialog;
        dialog.resize(qEnvironmentVariableIntValue("CAMFLASH_BENCH_WIDTH"),
                      qEnvironmentVariableIntValue("CAMFLASH_BENCH_HEIGHT"));
        dialog.show();
        QuitWhen([&dialog] { return dialog.isVisible(); });
        return app.exec();
    }
    QTemporaryDir folder;
    SimBackend backend(1);
    CCamFlashAgentDlg window(backend,
                             MakeConfigPaths(folder.path().toStdString(), true, nullptr, nullptr),
                             QStringLiteral("CamFlashAgent"), [](const QString&) { return true; });
    window.OnInitDialog();
    window.show();
    auto* list = static_cast<QComboBox*>(window.Control(CCamFlashAgentDlg::kIdDeviceList));
    auto* usb = static_cast<QLabel*>(window.Control(CCamFlashAgentDlg::kIdUsbVersion));
    QuitWhen([&] { return window.isVisible() && list->count() > 0 && usb->text() != "-"; });
    const int code = app.exec();
    // The size the bare dialog is given.
    std::fprintf(stderr, "window: %d %d\n", window.width(), window.height());
    return code;
}
