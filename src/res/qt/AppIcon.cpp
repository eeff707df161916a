#include "res/qt/AppIcon.h"

#include <QString>

// Resources of a static library are registered only when asked for by name; outside any
// namespace, as the macro requires.
static void RegisterIconResource() {
    Q_INIT_RESOURCE(app_icon);
}

namespace camflash {

QIcon AppIcon() {
    static const bool registered = (RegisterIconResource(), true);
    (void)registered;
    QIcon builtIn;
    for (int size : {16, 24, 32, 48, 64, 128})
        builtIn.addFile(QStringLiteral(":/camflash/org.camflash.CamFlashAgent-%1.png").arg(size),
                        QSize(size, size));
    return QIcon::fromTheme(QStringLiteral("org.camflash.CamFlashAgent"), builtIn);
}

}  // namespace camflash
