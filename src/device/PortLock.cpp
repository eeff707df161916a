#include "device/PortLock.h"

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/File.h"
#include "platform/FileLock.h"
#include "platform/StateLocation.h"

namespace camflash {

namespace {

struct Hold {
    FileLock lock;
    int count = 0;
};

std::mutex& HoldsMutex() {
    static std::mutex m;
    return m;
}

// Every port this process holds, with how many PortLock objects hold it.
std::map<std::string, Hold>& Holds() {
    static std::map<std::string, Hold> holds;
    return holds;
}

}  // namespace

std::string PortLockFileName(const std::string& port) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string name = "write-";
    for (unsigned char c : port) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (plain) {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += kHex[c >> 4];
            name += kHex[c & 15];
        }
    }
    if (name.size() > 200) {
        uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (unsigned char c : port) hash = (hash ^ c) * 1099511628211ull;
        name = "write-#";
        for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 15];
    }
    return name + ".lock";
}

PortLock& PortLock::operator=(PortLock&& other) noexcept {
    if (this != &other) {
        Release();
        port_ = std::move(other.port_);
        other.port_.clear();
    }
    return *this;
}

Status PortLock::Take(const std::string& port) {
    if (port == port_) return kStatusOk;
    Release();
    if (port.empty()) return kStatusOk;
    std::lock_guard guard(HoldsMutex());
    auto found = Holds().find(port);
    if (found == Holds().end()) {
        const std::string folder = ProgramStateFolder();
        if (folder.empty() || CreateFolders(folder) != 0) return kStatusOk;
        FileLock lock;
        const int err = lock.Acquire(PathInFolder(folder, PortLockFileName(port)),
                                     FileLock::Mode::Exclusive, 0);
        if (err == ETIMEDOUT) return kStatusBusy;
        if (err != 0) return kStatusOk;
        found = Holds().emplace(port, Hold{}).first;
        found->second.lock = std::move(lock);
    }
    ++found->second.count;
    port_ = port;
    return kStatusOk;
}

void PortLock::Release() {
    if (port_.empty()) return;
    std::lock_guard guard(HoldsMutex());
    const auto found = Holds().find(port_);
    if (found != Holds().end() && --found->second.count <= 0) Holds().erase(found);
    port_.clear();
}

}  // namespace camflash
