#include "cli/CliConsole.h"

#include <cerrno>

#include "text/TerminalText.h"

namespace camflash {

CliConsole::CliConsole(bool json, std::FILE* out, std::FILE* err, bool stderrIsTerminal)
    : json_(json), out_(out), err_(err), stderrIsTerminal_(stderrIsTerminal) {}

void CliConsole::WriteOutLocked(const std::string& text) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), out_) == text.size();
    if ((!written || std::fflush(out_) != 0) && outError_ == 0) outError_ = errno ? errno : EIO;
}

void CliConsole::WriteErrLocked(const std::string& text) {
    // Nowhere to report a failure of stderr itself: the message is lost, the run goes on.
    std::fwrite(text.data(), 1, text.size(), err_);
    std::fflush(err_);
}

void CliConsole::ClearProgressLocked() {
    if (progressLines_ == 0) return;
    // The cursor stands at the end of the block's last line: back to its first, then erase.
    if (progressLines_ == 1)
        WriteErrLocked("\r\033[K");
    else
        WriteErrLocked("\r\033[" + std::to_string(progressLines_ - 1) + "A\033[J");
    progressLines_ = 0;
}

void CliConsole::Print(const std::string& line) {
    if (json_) return;
    std::lock_guard lock(mutex_);
    ClearProgressLocked();
    WriteOutLocked(TerminalText(line) + "\n");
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
    WriteErrLocked(TerminalText(line) + "\n");
}

void CliConsole::Ask(const std::string& question) {
    std::lock_guard lock(mutex_);
    ClearProgressLocked();
    WriteErrLocked(TerminalText(question));
}

void CliConsole::Progress(const std::string& line) {
    if (!stderrIsTerminal_) return;
    std::lock_guard lock(mutex_);
    ClearProgressLocked();
    if (line.empty()) return;
    WriteErrLocked(TerminalText(line));
    progressLines_ = 1;
}

void CliConsole::ProgressLines(const std::vector<std::string>& lines) {
    if (!stderrIsTerminal_) return;
    std::lock_guard lock(mutex_);
    ClearProgressLocked();
    if (lines.empty()) return;
    std::string block;
    for (size_t i = 0; i < lines.size(); ++i) block += (i ? "\n" : "") + TerminalText(lines[i]);
    WriteErrLocked(block);
    progressLines_ = lines.size();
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
    // The document escapes its own control characters; TerminalText would change its meaning.
    WriteOutLocked(document_.Dump() + "\n");
}

int CliConsole::CloseOutput(bool close) {
    std::lock_guard lock(mutex_);
    errno = 0;
    if (std::fflush(out_) != 0 && outError_ == 0) outError_ = errno ? errno : EIO;
    // Set by a failed write that did not go through the console (the EEPROM writer's line).
    if (std::ferror(out_) && outError_ == 0) outError_ = EIO;
    if (close) {
        errno = 0;
        if (std::fclose(out_) != 0 && outError_ == 0) outError_ = errno ? errno : EIO;
    }
    return outError_;
}

}  // namespace camflash
