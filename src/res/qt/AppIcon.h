#pragma once

#include <QIcon>

namespace camflash {

// The program's icon: the installed theme icon when there is one, else the copy built into the
// program, so that a copy run from its build folder shows it too.
QIcon AppIcon();

}  // namespace camflash
