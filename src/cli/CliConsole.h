#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "cli/JsonValue.h"

namespace camflash {

// Exit codes of camflash; scripts rely on them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;         // the camera refused or the operation failed
inline constexpr int kExitUsage = 2;          // usage error, missing or ambiguous device choice
inline constexpr int kExitImageRejected = 3;  // boot image check or inspect said no
inline constexpr int kExitNoDevice = 4;       // device not found or not openable
inline constexpr int kExitNotBack = 5;        // written, but the camera did not come back in time

// Where camflash's output goes. Human text goes to stdout; with --json stdout receives exactly
// one document, written by Finish(), and everything else (messages, progress, request trace)
// goes to stderr. Every text passes through TerminalText on its way out, so file and camera
// names cannot steer the terminal. A write that fails is dropped and the run goes on; the first
// failure on stdout is remembered for CloseOutput. Thread-safe: the upload worker reports
// progress and requests from its thread.
class CliConsole {
  public:
    CliConsole(bool json, std::FILE* out, std::FILE* err, bool stderrIsTerminal);

    bool json() const { return json_; }
    bool stderrIsTerminal() const { return stderrIsTerminal_; }

    // A line of the human report (stdout). Ignored with --json.
    void Print(const std::string& line);
    // A result for the person: stdout, or stderr with --json (stdout is the document's).
    void Say(const std::string& line);
    // A message for the person at the terminal (stderr), also with --json.
    void Note(const std::string& line);
    // A question on stderr, left open for the answer to be typed on its line.
    void Ask(const std::string& question);
    // Redraws the one-line progress display on stderr (terminal only); "" clears it.
    void Progress(const std::string& line);
    // The same with one line each (several cameras at once); redrawn in place as a block.
    void ProgressLines(const std::vector<std::string>& lines);

    // The JSON document of this run; commands fill it.
    JsonValue& document() { return document_; }

    // Reports an error that ends the run: "camflash: message" on stderr and, with --json,
    // {"error":{"code":code,"message":...}} as the document. Returns `code`.
    int Fail(int code, const std::string& message);

    // Writes the JSON document (with --json). Call once, at the end of the run.
    void Finish();

    // Flushes stdout, and closes it when `close` is set, after the run. Returns 0 when all of
    // the output reached it, else the errno of the first write that failed (writes that
    // bypassed the console included, as far as the stream's error flag tells).
    int CloseOutput(bool close);

  private:
    void ClearProgressLocked();
    void WriteOutLocked(const std::string& text);
    void WriteErrLocked(const std::string& text);

    bool json_;
    std::FILE* out_;
    std::FILE* err_;
    bool stderrIsTerminal_;
    std::mutex mutex_;
    size_t progressLines_ = 0;  // lines of the progress display on screen
    int outError_ = 0;          // errno of the first failed write to stdout
    JsonValue document_ = JsonValue::Object();
};

}  // namespace camflash
