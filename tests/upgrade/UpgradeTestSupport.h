#pragma once

// Shared pieces of the engine tests: synthetic boot images, temporary files, a recording sink
// and a job wired to them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "PortableTest.h"
#include "upgrade/UpgradeJob.h"
#include "upgrade/UpgradeProtocol.h"

namespace camflash::test {

// "CY", the control byte, 0xB0, then a deterministic body; `length` bytes in all.
inline std::vector<uint8_t> MakeBootImage(size_t length, uint8_t control = 0x00) {
    std::vector<uint8_t> image(length);
    for (size_t i = 0; i < length; ++i) image[i] = static_cast<uint8_t>((i * 131 + 7) >> 1);
    const uint8_t header[4] = {'C', 'Y', control, 0xB0};
    for (size_t i = 0; i < 4 && i < length; ++i) image[i] = header[i];
    return image;
}

// Any bytes, for the packet and block uploads that do not look at the content.
inline std::vector<uint8_t> MakeBytes(size_t length) {
    std::vector<uint8_t> data(length);
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    return data;
}

// A private folder removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir() : path_(MakeTempFolder("camflash-upgrade")) {}
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string file = path_ + "/" + name;
        std::ofstream out(NativePath(file), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

struct Message {
    uint32_t message;
    uint32_t wParam;
    friend bool operator==(const Message&, const Message&) = default;
};

class RecordingSink : public UpgradeSink {
  public:
    void Send(uint32_t message, uint32_t wParam) override {
        std::lock_guard lock(mutex_);
        messages_.push_back({message, wParam});
    }
    std::vector<Message> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

inline std::ostream& operator<<(std::ostream& os, const Message& m) {
    return os << "{" << m.message << ", " << m.wParam << "}";
}

// A job on `device` with a recording sink, recorded pauses instead of real ones and the info
// line kept away from the test's stdout.
struct JobRig {
    std::shared_ptr<UpgradeJob> job = std::make_shared<UpgradeJob>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::vector<uint32_t> pauses;
    std::vector<std::pair<uint64_t, uint64_t>> bytes;  // (sent, total) as reported
    std::FILE* info = test::ScratchFile();

    JobRig(CaptureVideo& device, std::string path, int32_t mode) {
        job->device = &device;
        job->filePath = std::move(path);
        job->UpgradeMode = mode;
        job->sleep = [this](uint32_t ms) { pauses.push_back(ms); };
        job->infoStream = info;
        job->progressObserver = [this](uint64_t sent, uint64_t total) {
            bytes.emplace_back(sent, total);
        };
        job->AttachSink(sink);
    }
    ~JobRig() {
        if (info) std::fclose(info);
    }
    std::string InfoText() const {
        std::string text;
        if (!info) return text;
        std::rewind(info);
        for (int c; (c = std::fgetc(info)) != EOF;) text.push_back(static_cast<char>(c));
        return text;
    }
    std::vector<Message> messages() const { return sink->messages(); }
};

}  // namespace camflash::test
