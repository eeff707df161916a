#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "device/Status.h"
#include "platform/ExecutablePath.h"  // ExecutablePath(), which ConfigPathsForThisProcess uses
#include "res/StringTable.h"

namespace camflash {

// The interface language lives in configure.ini, section "Settings", key "language", with the
// values "Chinese" and "English" (compared case-sensitively). Where the file is:
//
//  - Beside the executable, when the executable's folder is writable (a program unpacked into a
//    folder of its own). Reading and writing both use that file.
//  - Otherwise (an installed program) in the user's configuration folder,
//    $XDG_CONFIG_HOME/CamFlashAgent/configure.ini ($HOME/.config when XDG_CONFIG_HOME is unset or
//    not absolute; on Windows %APPDATA%\CamFlashAgent\configure.ini). Writing goes there.
//    Reading tries it first and, when it names no language, falls back to the file beside the
//    executable, which an administrator may provide.
//
// When no file names a language, the user's locale decides (Chinese for zh locales).

inline constexpr char kConfigFileName[] = "configure.ini";
inline constexpr char kConfigSection[] = "Settings";
inline constexpr char kConfigLanguageKey[] = "language";

// The value of `key` in `section` of INI text, with the platform INI rules: section and key names
// match without regard to ASCII case, blanks around names and values are dropped, a value in
// matching quotes loses them, lines starting with ';' are comments, the first match wins.
// Tolerates any bytes, CR/LF or LF line ends and lines of any length.
std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key);

// `text` with `key` of `section` set to `value`. Every other line is kept as it was; a missing
// key is added at the end of its section, a missing section at the end of the text.
std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value);

// "Chinese" or "English", byte for byte; anything else names no language.
std::optional<Language> LanguageFromValue(std::string_view value);
const char* LanguageValue(Language language);

// The language that configure.ini text names, if any.
std::optional<Language> ParseLanguageSetting(std::string_view iniText);

// Chinese when the first set of LC_ALL, LC_MESSAGES, LANG (the C library's order) is a zh
// locale, else English. Null or empty arguments count as unset.
Language LanguageFromLocale(const char* lcAll, const char* lcMessages, const char* lang);
Language LanguageFromEnvironment();

// Where configure.ini is looked for and written; see the comment at the top.
struct ConfigPaths {
    std::string besideExecutable;  // "<exe folder>/configure.ini"
    std::string userFile;          // "<config home>/CamFlashAgent/configure.ini", or empty
    bool executableFolderWritable = false;

    // The file the language commands write.
    const std::string& WriteTarget() const {
        return executableFolderWritable || userFile.empty() ? besideExecutable : userFile;
    }
};

// Builds the paths for an executable folder and the environment values given.
ConfigPaths MakeConfigPaths(const std::string& executableFolder, bool executableFolderWritable,
                            const char* xdgConfigHome, const char* home);
// Whether `folder` is one of the system's program folders (where an installed copy lives). Such a
// folder never holds the setting, even for a user (root) who could write there.
bool IsSystemProgramFolder(const std::string& folder);
// The paths for this process: its executable's folder and its environment.
ConfigPaths ConfigPathsForThisProcess();

// The language configure.ini names, reading the files in the documented order. Files that are
// missing, unreadable, larger than a sane settings file, symbolic links or anything but a regular
// file (a FIFO, a folder) name nothing; reading one never blocks.
std::optional<Language> ReadLanguageSetting(const ConfigPaths& paths);

// The interface language for this start: configure.ini, else the locale.
Language ChooseInterfaceLanguage(const ConfigPaths& paths);

// Writes the language into WriteTarget(), keeping the rest of the file, creating the folder
// when needed. The file is replaced atomically by a new one with the old one's mode. Refused,
// with the target left as it is, when the target is a symbolic link (ELOOP), a folder (EISDIR),
// another kind of non-regular file (EINVAL), owned by another user (EPERM), without write
// permission for its owner (EACCES) or too large to keep (EFBIG). kStatusOk or a negative
// errno status.
Status WriteLanguageSetting(const ConfigPaths& paths, Language language);

}  // namespace camflash
