#pragma once

#include <functional>
#include <optional>
#include <string>

namespace camflash {

// What a command's options and words fill: each command has values of its own type
// (CommandOptions.h), the global options theirs (CliGlobals).
struct CliValues {
    virtual ~CliValues() = default;
};

// How an option takes its value.
enum class ValueKind {
    None,      // a flag
    Required,  // "--x V", "--x=V", "-xV", "-x V"
    Optional,  // "--x=N", or "--x N" when the next word is a whole number
};

// One option as a command (or every command) declares it: its spellings, how it takes its value,
// the help line(s) in the declaring command's own words, and how it parses and stores the value
// into the declaring command's values.
struct CliOption {
    // Stores `value` (empty for a flag, or an optional value left out); returns why the value is
    // not usable, or "".
    using Store = std::function<std::string(const std::string& value, CliValues& values)>;

    const char* name = "";  // the long form, "--device"
    char shortName = 0;     // 0: none
    ValueKind kind = ValueKind::None;
    const char* valueName = "";  // for the help and for "needs a value"
    std::string help;            // lines for the help texts
    Store store;
};

// A store into values of type T (a command's values, or the part of them the option fills);
// values of another type are refused, so a declaration that names another command's field is
// found by the first parse that uses it.
template <typename T, typename Fill>
CliOption::Store StoreInto(Fill fill) {
    return [fill](const std::string& value, CliValues& values) -> std::string {
        T* into = dynamic_cast<T*>(&values);
        if (!into) return "internal error: an option stores into values of another command";
        return fill(value, *into);
    };
}

// Why `value` is no whole number from `min` to `max` ("LABEL: 'V' is not WHAT; use a whole
// number from MIN to MAX"), or "" with the number in `out`.
std::string WholeNumberRefusal(const std::string& value, int min, int max, const char* label,
                               const char* what, int& out);
// The same for --wait: seconds from 1 to kMaxWaitSeconds, kDefaultWaitSeconds when left out.
std::string WaitRefusal(const std::string& value, int& seconds);
// The same for --expect-version: A.B.C or A.B.C.D, a leading V allowed.
std::string ExpectVersionRefusal(const std::string& value);

// The kinds of values, each with its own parser and range. `help` is in the declaring
// command's words.
template <typename T>
CliOption FlagOption(const char* name, char shortName, bool T::*field, std::string help) {
    return {name,
            shortName,
            ValueKind::None,
            "",
            std::move(help),
            StoreInto<T>([field](const std::string&, T& into) {
                into.*field = true;
                return std::string();
            })};
}

// A whole number from `min` to `max`; a refusal reads "LABEL: 'V' is not WHAT; use a whole
// number from MIN to MAX".
template <typename T>
CliOption WholeNumberOption(const char* name, char shortName, const char* valueName,
                            std::optional<int> T::*field, int min, int max, const char* label,
                            const char* what, std::string help) {
    return {name,
            shortName,
            ValueKind::Required,
            valueName,
            std::move(help),
            StoreInto<T>([=](const std::string& v, T& into) {
                int n = 0;
                std::string why = WholeNumberRefusal(v, min, max, label, what, n);
                if (why.empty()) into.*field = n;
                return why;
            })};
}

// --wait: seconds from 1 to kMaxWaitSeconds, kDefaultWaitSeconds when the value is left out.
template <typename T>
CliOption WaitOption(std::optional<int> T::*field, std::string help) {
    return {"--wait",
            0,
            ValueKind::Optional,
            "SECONDS",
            std::move(help),
            StoreInto<T>([field](const std::string& v, T& into) {
                int seconds = 0;
                std::string why = WaitRefusal(v, seconds);
                if (why.empty()) into.*field = seconds;
                return why;
            })};
}

// Text taken as it is (the command applies its own rules to it later).
template <typename T>
CliOption TextOption(const char* name, char shortName, const char* valueName,
                     std::optional<std::string> T::*field, std::string help) {
    return {name,
            shortName,
            ValueKind::Required,
            valueName,
            std::move(help),
            StoreInto<T>([field](const std::string& v, T& into) {
                into.*field = v;
                return std::string();
            })};
}

// --expect-version: A.B.C or A.B.C.D, a leading V allowed.
template <typename T>
CliOption ExpectVersionOption(std::optional<std::string> T::*field, std::string help) {
    return {"--expect-version",
            0,
            ValueKind::Required,
            "V",
            std::move(help),
            StoreInto<T>([field](const std::string& v, T& into) {
                std::string why = ExpectVersionRefusal(v);
                if (why.empty()) into.*field = v;
                return why;
            })};
}

// -d, --device: one device (into OneDevice::device).
CliOption DeviceOption(std::string help);
// -d, --device of the commands that take several cameras: also repeated and as comma lists
// (into SeveralDevices::devices, the first one also into `device`).
CliOption DevicesOption(std::string help);

// Whole number in `text` from `min` to `max` (at most 9 digits, no sign).
bool ParseWholeNumber(const std::string& text, int min, int max, int& out);

}  // namespace camflash
