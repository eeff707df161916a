#include "upgrade/ui/win32/WindowMessageSink.h"

namespace camflash {

void WindowMessageSink::Send(uint32_t message, uint32_t wParam) {
    // A window destroyed between this load and the send makes SendMessageW fail at once; the
    // window thread answers sent messages while it waits in its modal loop, so this never hangs.
    if (HWND window = window_.load()) {
        ::SendMessageW(window, message, wParam, 0);
    }
}

}  // namespace camflash
