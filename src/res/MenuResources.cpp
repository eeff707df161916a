/*
 * Holds the menus as constant tables and hands out pointers to them by menu id. The tables belong
 * to this code, so callers must not free what they get.
 */
#include "res/MenuResources.h"

namespace camflash {
namespace {

// The popup vectors are filled during static initialization, so static initializers elsewhere must
// not rely on them.
const MenuResource kHelpChinese{
    kMenuHelp, Language::Chinese, {{"帮助", {{kCommandHelp, "查看帮助", false}}}}};

const MenuResource kLanguageChinese{
    kMenuLanguage,
    Language::Chinese,
    {{"语言/Languge",
      {{kCommandChinese, "简体中文", false}, {kCommandEnglish, "English", false}}}}};

const MenuResource kDeviceEnglish{
    kMenuDevice,
    Language::English,
    {{"Settings", {{kCommandNameSetting, "Name Setting", false}}},
     {"System", {{kCommandReboot, "Reboot", false}, {kCommandFactoryDefault, "Default", false}}}}};

// The Chinese copy carries the inactive flag on every item.
const MenuResource kDeviceChinese{
    kMenuDevice,
    Language::Chinese,
    {{"设置", {{kCommandNameSetting, "名称", true}}},
     {"系统", {{kCommandReboot, "重启", true}, {kCommandFactoryDefault, "恢复出厂默认", true}}}}};

}  // namespace

const MenuResource* LoadMenu(int id, Language language) {
    switch (id) {
        // These two menus have one copy each, so both languages yield the same pointer; the
        // resource script writer compares the pointers to write such a menu once.
        case kMenuHelp:
            return &kHelpChinese;
        case kMenuLanguage:
            return &kLanguageChinese;
        case kMenuDevice:
            return language == Language::Chinese ? &kDeviceChinese : &kDeviceEnglish;
        default:
            return nullptr;
    }
}

}  // namespace camflash
