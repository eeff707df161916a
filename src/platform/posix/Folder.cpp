#include "platform/Folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/UniqueFd.h"

namespace camflash {

FolderListing ListFolder(const std::string& folder) {
    FolderListing r;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        r.error = errno;
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.error = errno;
        ::close(fd);
        return r;
    }
    r.info.size = static_cast<uint64_t>(st.st_size);
    r.info.permissions = static_cast<uint32_t>(st.st_mode & 0777);
    r.info.ownedByUser = st.st_uid == ::geteuid();
    r.info.ownerWritable = (st.st_mode & S_IWUSR) != 0;
    r.info.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    DIR* dir = ::fdopendir(fd);  // owns fd from here on
    if (!dir) {
        r.error = errno;
        ::close(fd);
        return r;
    }
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            r.names.emplace_back(e->d_name);
        }
        errno = 0;
    }
    if (errno != 0) r.error = errno;
    ::closedir(dir);
    std::sort(r.names.begin(), r.names.end());
    return r;
}

int CreateNewFile(const std::string& path, std::string_view data, uint32_t permissions) {
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             static_cast<mode_t>(permissions)));
    if (!fd) return errno;
    // The umask may have taken bits the caller asked for (0644 under 077): set them exactly.
    if (::fchmod(fd.get(), static_cast<mode_t>(permissions)) != 0) return errno;
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return ::fsync(fd.get()) == 0 ? 0 : errno;
}

std::string SystemTrustedKeysFolder() {
    return "/etc/camflash/trusted-keys/";
}

}  // namespace camflash
