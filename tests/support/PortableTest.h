#pragma once

// The few operating-system calls the tests share that POSIX and Windows spell differently.
#ifdef _WIN32
#include <cstdlib>
#else
#include <poll.h>
#include <stdlib.h>
#endif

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
