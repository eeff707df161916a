#include <QPixmap>

#include "MainWindowHarness.h"
#include "res/qt/AppIcon.h"

namespace camflash::test {
namespace {

// Run from the build folder, with no icon theme installed: the built-in copy must be found, or
// the window manager gets no icon at all.
TEST(AppIcon, HasPixelsWithoutAnInstalledTheme) {
    const QIcon icon = AppIcon();
    ASSERT_FALSE(icon.isNull());
    const QPixmap pixmap = icon.pixmap(32, 32);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.width(), 32);
}

class AppIconWindow : public MainWindowHarness {};

TEST_F(AppIconWindow, MainWindowShowsTheIcon) {
    Start(1);
    EXPECT_FALSE(window->windowIcon().pixmap(16, 16).isNull());
}

}  // namespace
}  // namespace camflash::test
