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

// An option whose value `parse(value, field)` stores into the field of T it names; it returns
// why the value is not usable (leaving the field as it was), or "".
template <typename T, typename V, typename Parse>
CliOption ValueOption(const char* name, char shortName, ValueKind kind, const char* valueName,
                      V T::*field, Parse parse, std::string help) {
    return {name,
            shortName,
            kind,
            valueName,
            std::move(help),
            StoreInto<T>(
                [field, parse](const std::string& v, T& into) { return parse(v, into.*field); })};
}

// The parsers of the kinds of values below. A refusal of a whole number reads "LABEL: 'V' is
// not WHAT; use a whole number from MIN to MAX".
std::string ParseWholeNumber(const std::string& value, int min, int max, const char* label,
                             const char* what, std::optional<int>& number);
std::string ParseWait(const std::string& value, std::optional<int>& seconds);
std::string ParseExpectVersion(const std::string& value, std::optional<std::string>& version);

// The kinds of values, each with its own parser and range. `help` is in the declaring
// command's words.
template <typename T>
CliOption FlagOption(const char* name, char shortName, bool T::*field, std::string help) {
    auto set = [](const std::string&, bool& flag) { return flag = true, std::string(); };
    return ValueOption(name, shortName, ValueKind::None, "", field, set, std::move(help));
}

// A whole number from `min` to `max`.
template <typename T>
CliOption WholeNumberOption(const char* name, char shortName, const char* valueName,
                            std::optional<int> T::*field, int min, int max, const char* label,
                            const char* what, std::string help) {
    auto parse = [=](const std::string& v, std::optional<int>& number) {
        return ParseWholeNumber(v, min, max, label, what, number);
    };
    return ValueOption(name, shortName, ValueKind::Required, valueName, field, parse,
                       std::move(help));
}

// --wait: seconds from 1 to kMaxWaitSeconds, kDefaultWaitSeconds when the value is left out.
template <typename T>
CliOption WaitOption(std::optional<int> T::*field, std::string help) {
    return ValueOption("--wait", 0, ValueKind::Optional, "SECONDS", field, ParseWait,
                       std::move(help));
}

// Text taken as it is (the command applies its own rules to it later).
template <typename T>
CliOption TextOption(const char* name, char shortName, const char* valueName,
                     std::optional<std::string> T::*field, std::string help) {
    auto take = [](const std::string& v, std::optional<std::string>& text) {
        return text = v, std::string();
    };
    return ValueOption(name, shortName, ValueKind::Required, valueName, field, take,
                       std::move(help));
}

// --expect-version: A.B.C or A.B.C.D, a leading V allowed.
template <typename T>
CliOption ExpectVersionOption(std::optional<std::string> T::*field, std::string help) {
    return ValueOption("--expect-version", 0, ValueKind::Required, "V", field, ParseExpectVersion,
                       std::move(help));
}

// -d, --device: one device (into OneDevice::device).
CliOption DeviceOption(std::string help);
// -d, --device of the commands that take several cameras: also repeated and as comma lists
// (into SeveralDevices::devices, the first one also into `device`).
CliOption DevicesOption(std::string help);

// Whole number in `text` from `min` to `max` (at most 9 digits, no sign).
bool ParseWholeNumber(const std::string& text, int min, int max, int& out);

}  // namespace camflash
