#pragma once

// The few operating-system calls the tests share that POSIX and Windows spell differently.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdlib>
#else
#include <poll.h>
#include <stdlib.h>
#endif

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace camflash::test {

inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
    ::_putenv_s(name, "");  // an empty value removes the variable on Windows
#else
    ::unsetenv(name);
#endif
}

// The path of a UTF-8 name for the standard library's file functions, which would take a plain
// string in the ANSI code page on Windows.
inline std::filesystem::path NativePath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A new, empty folder in the system's temporary folder ("" when none could be made), with the
// forward slashes the tests join names with.
inline std::string MakeTempFolder(const std::string& prefix) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto path = base / (prefix + "-" + std::to_string(random() % 1000000000));
        if (std::filesystem::create_directory(path, ec) && !ec) return path.generic_string();
    }
    return {};
}

// An empty file to write and read back, removed when it is closed; nullptr when none could be
// made. Not std::tmpfile() on Windows: the C library makes that file in the root of the current
// drive, under names that other processes share, and then fails now and again.
inline std::FILE* ScratchFile() {
#ifdef _WIN32
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return nullptr;
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto path = base / ("camflash-scratch-" + std::to_string(random()));
        // A new file only, removed by the system once the last descriptor is closed.
        const int fd =
            ::_wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                     _S_IREAD | _S_IWRITE);
        if (fd < 0) continue;
        if (std::FILE* file = ::_wfdopen(fd, L"w+b")) return file;
        ::_close(fd);
        return nullptr;
    }
    return nullptr;
#else
    return std::tmpfile();
#endif
}

// Everything written into a scratch file, which is then closed.
inline std::string ReadBack(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
}

// Whether a descriptor is readable right now; false for -1 (no descriptor on this platform).
inline bool DescriptorReadable(int fd) {
#ifdef _WIN32
    (void)fd;
    return false;
#else
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
#endif
}

}  // namespace camflash::test
