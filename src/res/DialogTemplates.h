#pragma once

#include <span>

namespace camflash {

// One control of a dialog template: its id and its rectangle in dialog units.
struct TemplateControl {
    int id;
    int x;
    int y;
    int cx;
    int cy;
};

// A dialog's layout in dialog units, as both platforms' windows are built from it: the client
// size, the point size of the dialog font and where each control sits.
struct DialogTemplate {
    int id;
    int cx;
    int cy;
    int pointSize;
    std::span<const TemplateControl> controls;
};

inline constexpr int kTemplateMain = 102;
inline constexpr int kTemplateProgress = 143;
inline constexpr int kTemplateNameSetting = 161;

// The template `id`, or nullptr for one the program does not have.
const DialogTemplate* FindDialogTemplate(int id);

// Control `controlId` of `dialog`, or nullptr.
const TemplateControl* FindTemplateControl(const DialogTemplate& dialog, int controlId);

}  // namespace camflash
