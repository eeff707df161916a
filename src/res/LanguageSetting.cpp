/*
 * Picks the interface language from a settings file, or from the locale variables when no file
 * names a known one, and writes a choice back. Reading passes from the candidate paths through the
 * size-limited file read to the INI search and then to an exact match of the value. Writing reads
 * the target whole, changes one line of its text and replaces the file, so the other lines
 * survive. The INI functions work on text alone and touch no file. The paths must be built first,
 * since both reading and writing take them as input.
 */
#include "res/LanguageSetting.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/ConfigLocation.h"
#include "platform/File.h"

namespace camflash {
namespace {

// A settings file holds a few lines; anything much bigger is not ours to parse.
constexpr std::size_t kMaxConfigBytes = 4 * 1024 * 1024;

// No "\r" here: SplitLines has already taken it off the line end.
constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

char AsciiLower(char c) {
    // Only ASCII letters are folded, whatever the C locale is; the bytes of other UTF-8 characters
    // must match exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// One line of INI text, without its line end.
struct Line {
    std::size_t begin;  // offset of the first byte
    std::size_t end;    // offset after the last byte, before "\r\n" or "\n"
    std::size_t next;   // offset of the following line
};

// Offsets, not copies, let SetIniValue cut the original text exactly. "a\r\nb" gives {0, 1, 3} and
// {3, 4, 4}. A final line end adds no empty line after it, and empty text gives no lines.
std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto nl = text.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        const std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        if (end > pos && text[end - 1] == '\r') {
            --end;
        }
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

// The section name of a "[name]" line.
std::optional<std::string_view> SectionName(std::string_view line) {
    const auto t = Trim(line);
    if (t.empty() || t.front() != '[') {
        return std::nullopt;
    }
    const auto close = t.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    // Text after the bracket is ignored: "[ A ] x" names section "A".
    return Trim(t.substr(1, close - 1));
}

// The key and raw value of a "key=value" line.
std::optional<std::pair<std::string_view, std::string_view>> KeyValue(std::string_view line) {
    const auto t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[') {
        return std::nullopt;
    }
    // The first "=" splits the line, so a value may itself contain "=".
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return std::make_pair(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
}

std::string_view Unquote(std::string_view v) {
    // The size check keeps a lone quote from counting as both ends. Blanks inside the quotes
    // survive, because trimming came before.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// Each test runs only if the one before it matched, so a short string is not read past its
// terminator. "zh" and "zh_CN.UTF-8" match; "zha" does not.
bool StartsWithZh(const char* locale) {
    return (locale[0] == 'z' || locale[0] == 'Z') && (locale[1] == 'h' || locale[1] == 'H') &&
           (locale[2] == '\0' || locale[2] == '_' || locale[2] == '.' || locale[2] == '@' ||
            locale[2] == '-');
}

// A settings file, read only when it is a regular file reached without following a symbolic
// link at its own name, and without waiting for a writer as a FIFO would.
FileReadResult ReadSettingsFile(const std::string& path) {
    return ReadFile(path, {kMaxConfigBytes, false});
}

// A missing, oversized, changed or unreadable file gives the same empty result, so to the reader
// it is simply a file without a setting.
std::optional<std::string> ReadSmallFile(const std::string& path) {
    const FileReadResult file = ReadSettingsFile(path);
    if (file.outcome != FileReadResult::Outcome::Ok) {
        return std::nullopt;
    }
    return std::string(file.bytes.begin(), file.bytes.end());
}

std::optional<Language> LanguageInFile(const std::string& path) {
    const auto text = ReadSmallFile(path);
    return text ? ParseLanguageSetting(*text) : std::nullopt;
}

}  // namespace

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
    // Keys before the first header belong to no section. The search goes on through later sections
    // of the same name, and the first matching key wins.
    bool inSection = false;
    for (const Line& line : SplitLines(text)) {
        const auto content = text.substr(line.begin, line.end - line.begin);
        if (const auto name = SectionName(content)) {
            inSection = EqualsNoCase(*name, section);
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (const auto kv = KeyValue(content); kv && EqualsNoCase(kv->first, key)) {
            return std::string(Unquote(kv->second));
        }
    }
    return std::nullopt;
}

std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value) {
    // One "\r\n" anywhere makes the added line ends "\r\n"; empty text gets "\n".
    const std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    const std::string newLine = std::string(key) + "=" + std::string(value);
    const auto lines = SplitLines(text);

    bool inSection = false;
    std::optional<std::size_t> insertAfter;  // offset after the section's last non-blank line
    for (const Line& line : lines) {
        const auto content = text.substr(line.begin, line.end - line.begin);
        if (const auto name = SectionName(content)) {
            // A set offset means the matching section was already entered, so this header closes
            // it. A new key goes there even if a later section of that name holds one;
            // FindIniValue then meets the new key first.
            if (insertAfter) {
                break;  // the first matching section ended without the key
            }
            inSection = EqualsNoCase(*name, section);
            if (inSection) {
                insertAfter = line.next;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (const auto kv = KeyValue(content); kv && EqualsNoCase(kv->first, key)) {
            // The cut stops at line.end, so the line keeps its own line end. Indentation and
            // quotes of the old line are lost. In "[S]\r\nK=a\r\n" the bytes 5 to 8 are replaced.
            std::string out(text.substr(0, line.begin));
            out += newLine;
            out += text.substr(line.end);
            return out;
        }
        // Blank lines do not move the insertion point, so the key lands before the gap that
        // separates the next section. In "[S]\nA=1\n\n[T]\n" it goes in at offset 8, right after
        // "A=1\n".
        if (!Trim(content).empty()) {
            insertAfter = line.next;
        }
    }

    std::string out;
    if (insertAfter) {
        out = std::string(text.substr(0, *insertAfter));
        // The section's last line may end the text without a line end; without this the new key
        // would be glued to it.
        if (!out.empty() && out.back() != '\n') {
            out += eol;
        }
        out += newLine;
        out += eol;
        out += text.substr(*insertAfter);
        return out;
    }
    // No such section exists: it is appended with its key, and empty text becomes just those two
    // lines.
    out = std::string(text);
    if (!out.empty() && out.back() != '\n') {
        out += eol;
    }
    out += "[";
    out += section;
    out += "]";
    out += eol;
    out += newLine;
    out += eol;
    return out;
}

std::optional<Language> LanguageFromValue(std::string_view value) {
    // Values must match exactly, case included, unlike section and key names. An unknown value
    // counts as no setting.
    if (value == "Chinese") {
        return Language::Chinese;
    }
    if (value == "English") {
        return Language::English;
    }
    return std::nullopt;
}

const char* LanguageValue(Language language) {
    return language == Language::Chinese ? "Chinese" : "English";
}

std::optional<Language> ParseLanguageSetting(std::string_view iniText) {
    const auto value = FindIniValue(iniText, kConfigSection, kConfigLanguageKey);
    return value ? LanguageFromValue(*value) : std::nullopt;
}

Language LanguageFromLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    // The first variable that is set and not empty decides alone: LC_ALL=C gives English even when
    // LANG is zh_CN.
    for (const char* v : {lcAll, lcMessages, lang}) {
        if (v != nullptr && v[0] != '\0') {
            return StartsWithZh(v) ? Language::Chinese : Language::English;
        }
    }
    return Language::English;
}

Language LanguageFromEnvironment() {
    return LanguageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                              std::getenv("LANG"));
}

ConfigPaths MakeConfigPaths(const std::string& executableFolder, bool executableFolderWritable,
                            const char* xdgConfigHome, const char* home) {
    ConfigPaths paths;
    paths.besideExecutable = executableFolder + "/" + kConfigFileName;
    paths.executableFolderWritable = executableFolderWritable;
    std::string configHome;
    // A relative or unset XDG_CONFIG_HOME is passed over for HOME. If neither is absolute,
    // userFile stays empty, which ReadLanguageSetting checks for.
    if (IsAbsolute(xdgConfigHome)) {
        configHome = xdgConfigHome;
    } else if (IsAbsolute(home)) {
        configHome = std::string(home) + "/.config";
    }
    if (!configHome.empty()) {
        paths.userFile = configHome + "/CamFlashAgent/" + kConfigFileName;
    }
    return paths;
}

bool IsSystemProgramFolder(const std::string& folder) {
    static const char* const kSystemFolders[] = {"/usr/bin",
                                                 "/usr/local/bin",
                                                 "/bin",
                                                 "/usr/sbin",
                                                 "/usr/games",
#ifdef CAMFLASH_INSTALL_BINDIR
                                                 CAMFLASH_INSTALL_BINDIR
#endif
    };
    for (const char* f : kSystemFolders) {
        // The comparison is exact, so the folder must come without a trailing separator, as
        // ParentFolder returns it for "/usr/bin/x".
        if (folder == f) {
            return true;
        }
    }
    return false;
}

ConfigPaths ConfigPathsForThisProcess() {
    const std::string exe = ExecutablePath();
    const std::string folder = exe.empty() ? std::string(".") : ParentFolder(exe);
    // The order matters: a system folder counts as not writable even for an account that could
    // write there, and FolderWritable does not try to create its probe file in it.
    const bool writable = !IsSystemProgramFolder(folder) && FolderWritable(folder);
    if (!HasUserConfigFolder()) {
        // The null arguments leave userFile empty; it is filled in below only if a settings home
        // is known.
        ConfigPaths paths = MakeConfigPaths(folder, writable, nullptr, nullptr);
        if (const std::string home = SystemSettingsHome(); !home.empty()) {
            paths.userFile = home + "/CamFlashAgent/" + kConfigFileName;
        }
        return paths;
    }
    return MakeConfigPaths(folder, writable, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::optional<Language> ReadLanguageSetting(const ConfigPaths& paths) {
    // With a writable program folder the user file is not consulted at all, even if the file
    // beside the program has no setting.
    if (paths.executableFolderWritable || paths.userFile.empty()) {
        return LanguageInFile(paths.besideExecutable);
    }
    // A user file that is missing or names no known language falls through to the file beside the
    // executable.
    if (const auto fromUser = LanguageInFile(paths.userFile)) {
        return fromUser;
    }
    return LanguageInFile(paths.besideExecutable);
}

Language ChooseInterfaceLanguage(const ConfigPaths& paths) {
    if (const auto configured = ReadLanguageSetting(paths)) {
        return *configured;
    }
    return LanguageFromEnvironment();
}

Status WriteLanguageSetting(const ConfigPaths& paths, Language language) {
    const std::string& target = paths.WriteTarget();
    // The folder must exist before the replacement, which creates its temporary file beside the
    // target.
    if (const int err = CreateFolders(ParentFolder(target)); err != 0) {
        return StatusFromErrno(err);
    }
    std::string current;
    const FileReadResult file = ReadSettingsFile(target);
    // Only ENOENT means a new file: current then stays empty and SetIniValue produces a fresh
    // section. Any other failure must stop the write.
    if (!(file.outcome == FileReadResult::Outcome::Failed && file.error == ENOENT)) {
        // Only a regular file of the user's own, which the owner may write, is replaced, and
        // only with its own contents kept: never through a symbolic link, never a FIFO, a
        // folder or a file the user has made read-only or does not own.
        if (!file.opened) {
            return StatusFromErrno(file.error);
        }
        // ReadFile fills info only once the file is opened, so these two checks have to follow the
        // one on opened.
        if (!file.info.ownedByUser) {
            return StatusFromErrno(EPERM);
        }
        if (!file.info.ownerWritable) {
            return StatusFromErrno(EACCES);
        }
        // A file that changed during the read ends here as well as one over the limit, and both
        // report EFBIG.
        if (file.outcome != FileReadResult::Outcome::Ok) {
            // Never replace a file we could not read with one that lost its contents.
            return StatusFromErrno(EFBIG);
        }
        current.assign(file.bytes.begin(), file.bytes.end());
    }
    // The replacement keeps the old file's mode and refuses, once more, anything that has come
    // to stand at the target meanwhile.
    const int err = ReplaceFileAtomically(
        target, SetIniValue(current, kConfigSection, kConfigLanguageKey, LanguageValue(language)));
    return err == 0 ? kStatusOk : StatusFromErrno(err);
}

}  // namespace camflash
