// The compiled resources against the program's own tables: every dialog template control at its
// id, position and size, the fonts, the string tables of both languages, the menus and the icon.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h renames these to its own A/W functions; the program's tables are meant here.
#undef LoadString
#undef LoadMenu

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/WideText.h"
#include "res/DialogTemplates.h"
#include "res/MenuResources.h"
#include "res/StringTable.h"
#include "res/win32/ResourceText.h"

namespace camflash::test {
namespace {

// A DLGTEMPLATEEX as windres writes it, read field by field.
struct ParsedControl {
    DWORD style;
    int id, x, y, cx, cy;
};
// The defaults are what LoadTemplate returns when the resource is not found, so a missing dialog
// shows up as zero sizes and no controls.
struct ParsedTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    int cx = 0, cy = 0;
    int pointSize = 0;
    std::wstring font;
    std::vector<ParsedControl> controls;
};

// Walks the raw bytes in order. A read that would pass the end gives zero but still moves on, so a
// truncated resource never touches memory outside it and leaves Ok() false from then on. Callers
// can read a whole run of fields and check once.
class Reader {
  public:
    Reader(const BYTE* data, size_t size) : p_(data), begin_(data), end_(data + size) {}
    template <typename T>
    T Get() {
        T value{};
        // Copied rather than read through a cast pointer, because fields after a string need not
        // be aligned for their type.
        if (p_ + sizeof(T) <= end_) std::memcpy(&value, p_, sizeof(T));
        p_ += sizeof(T);
        return value;
    }
    std::wstring String() {
        std::wstring text;
        // Stops at the terminating zero. Past the end Get gives zero as well, so text without a
        // terminator also ends the loop.
        for (WORD c = Get<WORD>(); c != 0 && p_ <= end_; c = Get<WORD>()) text += wchar_t(c);
        return text;
    }
    // These fields have three forms: a zero word for nothing, 0xFFFF followed by a number, or a
    // text. For a text the first character is already consumed: of "AB", `first` takes A and
    // String reads B and the zero.
    void SkipNameOrOrdinal() {
        const WORD first = Get<WORD>();
        if (first == 0xFFFF) {
            Get<WORD>();
        } else if (first != 0) {
            String();
        }
    }
    // Aligns the offset from the start of the template, not the address: from offset 26 it moves
    // to 28, and from 28 it stays.
    void AlignDword() {
        while ((p_ - begin_) % 4 != 0) ++p_;
    }
    // Standing exactly at the end is fine; it means that everything was read and nothing more.
    bool Ok() const { return p_ <= end_; }

  private:
    const BYTE* p_;
    const BYTE* begin_;
    const BYTE* end_;
};

ParsedTemplate LoadTemplate(int id) {
    ParsedTemplate parsed;
    // The null module means the running test program, so the compiled resources have to be linked
    // into it.
    const HRSRC found = ::FindResourceExW(nullptr, RT_DIALOG, MAKEINTRESOURCEW(id),
                                          ResourceLanguage(Language::Chinese));
    if (found == nullptr) return parsed;
    const auto* data = static_cast<const BYTE*>(::LockResource(::LoadResource(nullptr, found)));
    Reader r(data, ::SizeofResource(nullptr, found));
    EXPECT_EQ(r.Get<WORD>(), 1);       // dlgVer
    EXPECT_EQ(r.Get<WORD>(), 0xFFFF);  // an extended template
    r.Get<DWORD>();                    // help id
    parsed.exStyle = r.Get<DWORD>();
    parsed.style = r.Get<DWORD>();
    const WORD count = r.Get<WORD>();
    // The position is not compared, but it must be read to reach the size that follows. The same
    // holds for every discarded read in this function: leaving one out shifts all later fields.
    r.Get<short>();
    r.Get<short>();
    parsed.cx = r.Get<short>();
    parsed.cy = r.Get<short>();
    r.SkipNameOrOrdinal();  // menu
    r.SkipNameOrOrdinal();  // class
    r.String();             // caption
    // The font fields exist only when this style bit is set; read without it, they would swallow
    // the start of the first control.
    if (parsed.style & DS_SETFONT) {
        parsed.pointSize = r.Get<WORD>();
        r.Get<WORD>();
        r.Get<BYTE>();
        r.Get<BYTE>();
        parsed.font = r.String();
    }
    // The Ok() test ends the loop early on truncated data, instead of adding controls made of
    // zeros up to `count`.
    for (WORD i = 0; i < count && r.Ok(); ++i) {
        // Each control starts on a four-byte boundary, while the texts and extra data before it
        // can end anywhere.
        r.AlignDword();
        r.Get<DWORD>();  // help id
        r.Get<DWORD>();  // extended style
        ParsedControl control{};
        control.style = r.Get<DWORD>();
        control.x = r.Get<short>();
        control.y = r.Get<short>();
        control.cx = r.Get<short>();
        control.cy = r.Get<short>();
        // The extended template stores the id in 32 bits, where the plain one uses 16.
        control.id = static_cast<int>(r.Get<int32_t>());
        r.SkipNameOrOrdinal();  // class
        r.SkipNameOrOrdinal();  // text
        // The length in bytes of the creation data, which has to be skipped to find the next
        // control.
        const WORD extra = r.Get<WORD>();
        for (WORD b = 0; b < extra; ++b) r.Get<BYTE>();
        parsed.controls.push_back(control);
    }
    EXPECT_TRUE(r.Ok());
    return parsed;
}

TEST(Win32Resources, DialogTemplatesMatchTheLayoutTables) {
    for (const int id : {kTemplateMain, kTemplateProgress, kTemplateNameSetting}) {
        SCOPED_TRACE(id);
        const DialogTemplate* expected = FindDialogTemplate(id);
        ASSERT_NE(expected, nullptr);
        const ParsedTemplate parsed = LoadTemplate(id);
        EXPECT_EQ(parsed.cx, expected->cx);
        EXPECT_EQ(parsed.cy, expected->cy);
        EXPECT_EQ(parsed.pointSize, expected->pointSize);
        EXPECT_EQ(parsed.font, L"MS Shell Dlg");
        // The loop indexes both lists by position, so different lengths must stop the test here.
        // The order of the controls is compared along with their values.
        ASSERT_EQ(parsed.controls.size(), expected->controls.size());
        for (size_t i = 0; i < parsed.controls.size(); ++i) {
            const ParsedControl& got = parsed.controls[i];
            const TemplateControl& want = expected->controls[i];
            EXPECT_EQ(got.id, want.id) << "control " << i;
            EXPECT_EQ(got.x, want.x) << want.id;
            EXPECT_EQ(got.y, want.y) << want.id;
            EXPECT_EQ(got.cx, want.cx) << want.id;
            EXPECT_EQ(got.cy, want.cy) << want.id;
        }
    }
}

TEST(Win32Resources, DialogStylesAreThoseOfEachWindow) {
    const ParsedTemplate main = LoadTemplate(kTemplateMain);
    EXPECT_TRUE(main.style & WS_SYSMENU);  // a close box
    EXPECT_FALSE(main.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_TRUE(main.exStyle & WS_EX_APPWINDOW);
    const ParsedTemplate progress = LoadTemplate(kTemplateProgress);
    EXPECT_TRUE(progress.style & WS_CAPTION);
    EXPECT_FALSE(progress.style & WS_SYSMENU);  // no close box while the write runs
    const ParsedTemplate names = LoadTemplate(kTemplateNameSetting);
    EXPECT_TRUE(names.style & WS_SYSMENU);
    // Both upgrade buttons and Close start disabled; the name dialog's cancel is hidden.
    for (const auto& c : main.controls) {
        if (c.id == 1003 || c.id == 1027) {
            EXPECT_TRUE(c.style & WS_DISABLED) << c.id;
        }
        if (c.id == 1003) {
            // The low four bits of a button's style are a number for its kind, not separate flags,
            // so they are compared as a whole.
            EXPECT_EQ(c.style & 0xF, DWORD(BS_DEFPUSHBUTTON));
        }
        if (c.id == 1026) {
            EXPECT_TRUE(c.style & ES_READONLY);
        }
    }
    // Relies on Close being the last control of the progress template; a control added after it
    // would be tested in its place.
    EXPECT_TRUE(progress.controls.back().style & WS_DISABLED);
    for (const auto& c : names.controls) {
        if (c.id == IDCANCEL) {
            EXPECT_FALSE(c.style & WS_VISIBLE);
        }
        if (c.id == IDOK) {
            EXPECT_EQ(c.style & 0xF, DWORD(BS_DEFPUSHBUTTON));
        }
    }
}

TEST(Win32Resources, StringTablesHoldTheProgramsTexts) {
    for (const Language language : {Language::English, Language::Chinese}) {
        for (int id = kFirstStringId; id <= kLastStringId; ++id) {
            EXPECT_EQ(ResourceString(id, language), WideFromUtf8(LoadString(id, language))) << id;
        }
    }
    // One literal text guards against both tables being wrong in the same way.
    EXPECT_EQ(ResourceString(160, Language::Chinese), L"升级文件不存在！");
    // An id beyond the last one gives an empty text, not an error.
    EXPECT_EQ(ResourceString(kLastStringId + 1, Language::English), L"");
}

TEST(Win32Resources, MenusMatchTheMenuTables) {
    for (const int id : {kMenuHelp, kMenuLanguage, kMenuDevice}) {
        for (const Language language : {Language::English, Language::Chinese}) {
            const MenuResource* expected = LoadMenu(id, language);
            ASSERT_NE(expected, nullptr);
            // Searches in the language of the table entry that LoadMenu returned, which need not
            // be the language asked for.
            const HRSRC found = ::FindResourceExW(nullptr, RT_MENU, MAKEINTRESOURCEW(id),
                                                  ResourceLanguage(expected->language));
            ASSERT_NE(found, nullptr) << id;
            // Builds the menu from exactly the resource found above, where loading by id would let
            // Windows pick the language. The menu belongs to no window, so it has to be destroyed
            // below.
            const HMENU menu = ::LoadMenuIndirectW(::LockResource(::LoadResource(nullptr, found)));
            ASSERT_NE(menu, nullptr);
            ASSERT_EQ(::GetMenuItemCount(menu), static_cast<int>(expected->popups.size()));
            for (size_t p = 0; p < expected->popups.size(); ++p) {
                const HMENU popup = ::GetSubMenu(menu, static_cast<int>(p));
                const auto& items = expected->popups[p].items;
                ASSERT_EQ(::GetMenuItemCount(popup), static_cast<int>(items.size()));
                for (size_t i = 0; i < items.size(); ++i) {
                    wchar_t text[64] = {};
                    ::GetMenuStringW(popup, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
                    EXPECT_EQ(std::wstring(text), WideFromUtf8(items[i].text));
                    EXPECT_EQ(static_cast<int>(::GetMenuItemID(popup, static_cast<int>(i))),
                              items[i].id);
                    // The position is used, not the id, so an item in the wrong place is noticed.
                    // Only the disabled bit is compared with `inactive`.
                    const UINT state = ::GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION);
                    EXPECT_EQ((state & MF_DISABLED) != 0, items[i].inactive) << items[i].id;
                }
            }
            ::DestroyMenu(menu);
        }
    }
}

TEST(Win32Resources, IconLoadsInBothSizes) {
    // Checks only that both icons load, not their measurements.
    EXPECT_NE(AppIcon(true), nullptr);
    EXPECT_NE(AppIcon(false), nullptr);
}

}  // namespace
}  // namespace camflash::test
