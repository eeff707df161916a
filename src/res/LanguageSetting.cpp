#include "res/LanguageSetting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace camflash {
namespace {

// A settings file holds a few lines; anything much bigger is not ours to parse.
constexpr std::size_t kMaxConfigBytes = 4 * 1024 * 1024;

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
    return Trim(t.substr(1, close - 1));
}

// The key and raw value of a "key=value" line.
std::optional<std::pair<std::string_view, std::string_view>> KeyValue(std::string_view line) {
    const auto t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[') {
        return std::nullopt;
    }
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return std::make_pair(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
}

std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

bool StartsWithZh(const char* locale) {
    return (locale[0] == 'z' || locale[0] == 'Z') && (locale[1] == 'h' || locale[1] == 'H') &&
           (locale[2] == '\0' || locale[2] == '_' || locale[2] == '.' || locale[2] == '@' ||
            locale[2] == '-');
}

// Opens a settings file for reading: only a regular file, reached without following a
// symbolic link at its own name, and without waiting for a writer as a FIFO would. 0 with the
// descriptor in `*fd` and its status in `*st`, else the errno that says why not (ELOOP for a
// symbolic link) and no descriptor.
int OpenSettingsFile(const std::string& path, int* fd, struct stat* st) {
    *fd = -1;
    if (path.empty()) {
        return ENOENT;
    }
    const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) {
        return errno;
    }
    int err = 0;
    if (::fstat(opened, st) != 0) {
        err = errno;
    } else if (!S_ISREG(st->st_mode)) {
        err = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    }
    if (err != 0) {
        ::close(opened);
        return err;
    }
    *fd = opened;
    return 0;
}

// The whole contents of an opened settings file, when no larger than a sane one.
std::optional<std::string> ReadSettingsFile(int fd, const struct stat& st) {
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxConfigBytes) {
        return std::nullopt;
    }
    std::string data;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) {
            return data;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        data.append(buffer, static_cast<std::size_t>(n));
        if (data.size() > kMaxConfigBytes) {
            return std::nullopt;  // it grew while we read
        }
    }
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
    int fd = -1;
    struct stat st {};
    if (OpenSettingsFile(path, &fd, &st) != 0) {
        return std::nullopt;
    }
    auto data = ReadSettingsFile(fd, st);
    ::close(fd);
    return data;
}

std::optional<Language> LanguageInFile(const std::string& path) {
    const auto text = ReadSmallFile(path);
    return text ? ParseLanguageSetting(*text) : std::nullopt;
}

std::string ParentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

Status MakeFolders(const std::string& folder) {
    if (folder.empty()) {
        return kStatusOk;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? kStatusOk : StatusFromErrno(ENOTDIR);
    }
    const std::string parent = ParentFolder(folder);
    if (parent != folder) {
        if (const Status s = MakeFolders(parent); s < 0) {
            return s;
        }
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return StatusFromErrno(errno);
    }
    return kStatusOk;
}

// Writes `data` into a new file beside `path` with `mode` and renames it over `path`. rename()
// replaces whatever is at `path` without following it.
Status WriteFileAtomically(const std::string& path, const std::string& data, mode_t mode) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return StatusFromErrno(errno);
    }
    std::size_t done = 0;
    int err = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            err = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (err == 0 && ::fchmod(fd, mode) != 0) {
        err = errno;
    }
    if (err == 0 && ::fsync(fd) != 0) {
        err = errno;
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        ::unlink(temp.c_str());
        return StatusFromErrno(err);
    }
    return kStatusOk;
}

}  // namespace

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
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
    const std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    const std::string newLine = std::string(key) + "=" + std::string(value);
    const auto lines = SplitLines(text);

    bool inSection = false;
    std::optional<std::size_t> insertAfter;  // offset after the section's last non-blank line
    for (const Line& line : lines) {
        const auto content = text.substr(line.begin, line.end - line.begin);
        if (const auto name = SectionName(content)) {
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
            std::string out(text.substr(0, line.begin));
            out += newLine;
            out += text.substr(line.end);
            return out;
        }
        if (!Trim(content).empty()) {
            insertAfter = line.next;
        }
    }

    std::string out;
    if (insertAfter) {
        out = std::string(text.substr(0, *insertAfter));
        if (!out.empty() && out.back() != '\n') {
            out += eol;
        }
        out += newLine;
        out += eol;
        out += text.substr(*insertAfter);
        return out;
    }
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

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

bool IsSystemProgramFolder(const std::string& folder) {
    static const char* const kSystemFolders[] = {"/usr/bin", "/usr/local/bin", "/bin", "/usr/sbin",
                                                  "/usr/games",
#ifdef CAMFLASH_INSTALL_BINDIR
                                                  CAMFLASH_INSTALL_BINDIR
#endif
    };
    for (const char* f : kSystemFolders) {
        if (folder == f) {
            return true;
        }
    }
    return false;
}

ConfigPaths ConfigPathsForThisProcess() {
    const std::string exe = ExecutablePath();
    const std::string folder = exe.empty() ? std::string(".") : ParentFolder(exe);
    const bool writable = !IsSystemProgramFolder(folder) && ::access(folder.c_str(), W_OK) == 0;
    return MakeConfigPaths(folder, writable, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::optional<Language> ReadLanguageSetting(const ConfigPaths& paths) {
    if (paths.executableFolderWritable || paths.userFile.empty()) {
        return LanguageInFile(paths.besideExecutable);
    }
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
    if (const Status s = MakeFolders(ParentFolder(target)); s < 0) {
        return s;
    }
    // A new file is readable like any other file the user writes (mkstemp makes 0600).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t mode = 0666 & ~mask;
    std::string current;
    int fd = -1;
    struct stat st {};
    if (const int err = OpenSettingsFile(target, &fd, &st); err != ENOENT) {
        // Only a regular file of the user's own, which the owner may write, is replaced, and
        // only with its own contents kept: never through a symbolic link, never a FIFO, a
        // folder or a file the user has made read-only or does not own.
        if (err != 0) {
            return StatusFromErrno(err);
        }
        int refusal = 0;
        std::optional<std::string> text;
        if (st.st_uid != ::geteuid()) {
            refusal = EPERM;
        } else if ((st.st_mode & S_IWUSR) == 0) {
            refusal = EACCES;
        } else {
            text = ReadSettingsFile(fd, st);
            if (!text) {
                // Never replace a file we could not read with one that lost its contents.
                refusal = EFBIG;
            }
        }
        ::close(fd);
        if (refusal != 0) {
            return StatusFromErrno(refusal);
        }
        current = std::move(*text);
        mode = st.st_mode & 0777;
    }
    return WriteFileAtomically(
        target, SetIniValue(current, kConfigSection, kConfigLanguageKey, LanguageValue(language)),
        mode);
}

}  // namespace camflash
