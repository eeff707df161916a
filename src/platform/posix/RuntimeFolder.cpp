#include "platform/RuntimeFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/UniqueFd.h"

namespace camflash {
namespace {

std::string Octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why a folder with status `st` is not one of `uid`'s own, or empty when it is. `exactMode`
// asks for mode 0700; otherwise the owner's full rights and nobody else's write right suffice.
std::string ProblemWith(const struct stat& st, uid_t uid, bool exactMode) {
    if (S_ISLNK(st.st_mode)) {
        return "is a symbolic link";
    }
    if (!S_ISDIR(st.st_mode)) {
        return "is not a folder";
    }
    if (st.st_uid != uid) {
        return "belongs to user " + std::to_string(st.st_uid) + ", not " + std::to_string(uid);
    }
    const mode_t mode = st.st_mode & 07777;
    if (exactMode) {
        return mode == 0700 ? std::string() : "has mode " + Octal(mode) + ", not 0700";
    }
    if ((mode & S_IRWXU) != S_IRWXU) {
        return "is not writable by its owner (mode " + Octal(mode) + ")";
    }
    if ((mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "is writable by other users (mode " + Octal(mode) + ")";
    }
    return {};
}

std::string CheckXdgFolder(const std::string& folder, uid_t uid) {
    if (folder.front() != '/') {
        return "is not an absolute path";
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        return std::string("cannot be used: ") + std::strerror(errno);
    }
    return ProblemWith(st, uid, false);
}

// Creates or opens the folder of our own in the temporary folder. Other users may create
// entries there too, so the checks go through a descriptor opened without following a link.
std::string OpenOwnFolder(const std::string& folder, uid_t uid) {
    const bool created = ::mkdir(folder.c_str(), 0700) == 0;
    if (!created && errno != EEXIST) {
        return std::string("cannot be created: ") + std::strerror(errno);
    }
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            return ProblemWith(st, uid, true);
        }
        return std::string("cannot be opened: ") + std::strerror(err);
    }
    struct stat st {};
    std::string problem;
    if (::fstat(fd.get(), &st) != 0) {
        problem = std::string("cannot be opened: ") + std::strerror(errno);
    } else if (created && st.st_uid == uid && (st.st_mode & 07777) != 0700) {
        // Ours since a moment ago; the umask may have taken rights that the owner needs.
        if (::fchmod(fd.get(), 0700) != 0 || ::fstat(fd.get(), &st) != 0) {
            problem = std::string("cannot be made private: ") + std::strerror(errno);
        }
    }
    if (problem.empty()) {
        problem = ProblemWith(st, uid, true);
    }
    return problem;
}

}  // namespace

RuntimeFolderChoice ChooseRuntimeFolder(const char* xdgRuntimeDir, const std::string& tempFolder,
                                        uid_t uid) {
    RuntimeFolderChoice choice;
    if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] != '\0') {
        const std::string folder = xdgRuntimeDir;
        const std::string problem = CheckXdgFolder(folder, uid);
        if (problem.empty()) {
            choice.folder = folder;
            return choice;
        }
        choice.passedOver.push_back("XDG_RUNTIME_DIR " + folder + " " + problem);
    }
    std::string base = tempFolder.empty() ? std::string("/tmp") : tempFolder;
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    const std::string own =
        (base == "/" ? std::string() : base) + "/CamFlashAgent-" + std::to_string(uid);
    const std::string problem = OpenOwnFolder(own, uid);
    if (problem.empty()) {
        choice.folder = own;
    } else {
        choice.passedOver.push_back(own + " " + problem);
    }
    return choice;
}

}  // namespace camflash
