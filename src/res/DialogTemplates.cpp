#include "res/DialogTemplates.h"

#include <iterator>

namespace camflash {
namespace {

// The main window: device list, four version rows, the unused check box, the file path and
// the two buttons. The device list's height is that of its open drop-down.
constexpr TemplateControl kMainControls[] = {
    {1018, 16, 12, 28, 8},   {1019, 48, 11, 133, 30},  {1020, 15, 37, 57, 8},
    {1021, 15, 52, 57, 8},   {1022, 15, 68, 57, 8},    {1028, 15, 83, 57, 8},
    {1023, 92, 37, 84, 8},   {1024, 92, 52, 84, 8},    {1025, 92, 68, 84, 8},
    {1029, 92, 83, 84, 8},   {1016, 15, 97, 90, 10},   {1026, 15, 114, 165, 14},
    {1027, 15, 133, 54, 14}, {1003, 127, 133, 54, 14},
};

// The progress window; its status line has no id of its own (-1).
constexpr TemplateControl kProgressControls[] = {
    {1014, 7, 18, 173, 14},
    {-1, 7, 41, 173, 22},
    {1015, 130, 68, 50, 14},
};

// The name setting dialog; the cancel button (2) is hidden.
constexpr TemplateControl kNameSettingControls[] = {
    {1030, 9, 14, 44, 8},    {1031, 9, 41, 44, 8},    {1028, 55, 11, 137, 14},
    {1029, 55, 38, 137, 14}, {1033, 197, 11, 39, 14}, {1034, 197, 38, 39, 14},
    {1, 197, 64, 39, 14},    {2, 140, 64, 50, 14},
};

constexpr DialogTemplate kTemplates[] = {
    {kTemplateMain, 196, 159, 9, kMainControls},
    {kTemplateProgress, 187, 90, 8, kProgressControls},
    {kTemplateNameSetting, 243, 85, 8, kNameSettingControls},
};

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& dialog : kTemplates) {
        if (dialog.id == id) {
            return &dialog;
        }
    }
    return nullptr;
}

const TemplateControl* FindTemplateControl(const DialogTemplate& dialog, int controlId) {
    for (const TemplateControl& control : dialog.controls) {
        if (control.id == controlId) {
            return &control;
        }
    }
    return nullptr;
}

}  // namespace camflash
