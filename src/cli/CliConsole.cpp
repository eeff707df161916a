#include "CliConsole.h"

namespace camflash {

CliConsole::CliConsole(bool json, std::FILE* out, std::FILE* err, bool stderrIsTerminal)
    : json_(json), out_(out), err_(err), stderrIsTerminal_(stderrIsTerminal) {}

void CliConsole::ClearProgressLocked() {
    if (!progressShown_) return;
    std::fputs("\r\033[K", err_);
    progressShown_ = false;
}

void CliConsole::Print(const std::string& line) {
    if (json_) return;
    std::lock_guard lock(mutex_);
    ClearProgressLocked();
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

void CliConsole::Say(const std::string& line) {
    if (json_)
        Note(line);
    else
        Print(line);
}

void CliConsole::Note(const std::string& line) {
    std::lock_guard lock(mutex_);
    ClearProgressLocked();
    std::fprintf(err_, "%s\n", line.c_str());
    std::fflush(err_);
}

void CliConsole::Progress(const std::string& line) {
    if (!stderrIsTerminal_) return;
    std::lock_guard lock(mutex_);
    ClearProgressLocked();
    if (line.empty()) return;
    std::fputs(line.c_str(), err_);
    std::fflush(err_);
    progressShown_ = true;
}

int CliConsole::Fail(int code, const std::string& message) {
    Note("camflash: " + message);
    if (json_) {
        document_ = JsonValue::Object();
        document_.Set("error", JsonValue::Object().Set("code", code).Set("message", message));
    }
    return code;
}

void CliConsole::Finish() {
    std::lock_guard lock(mutex_);
    ClearProgressLocked();
    if (!json_) return;
    std::fprintf(out_, "%s\n", document_.Dump().c_str());
    std::fflush(out_);
}

}  // namespace camflash
