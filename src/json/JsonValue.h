#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace camflash {

// A small JSON document builder: objects keep their keys in insertion order so that the output
// reads the way it was written. Strings are UTF-8; bytes that are not valid UTF-8 are written as
// U+FFFD so that every document parses, and every control character (C0, DEL, C1) is escaped.
class JsonValue {
  public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    JsonValue() = default;
    JsonValue(bool b) : type_(Type::Bool), bool_(b) {}
    JsonValue(int v) : JsonValue(static_cast<int64_t>(v)) {}
    JsonValue(int64_t v) : type_(Type::Number), number_(v) {}
    JsonValue(uint32_t v) : JsonValue(static_cast<int64_t>(v)) {}
    JsonValue(uint64_t v) : JsonValue(static_cast<int64_t>(v)) {}
    JsonValue(const char* s) : type_(Type::String), string_(s) {}
    JsonValue(std::string s) : type_(Type::String), string_(std::move(s)) {}

    // A number with a fixed count of decimals (durations in seconds, for example).
    static JsonValue Decimal(double value, int places);
    static JsonValue Array() { return JsonValue(Type::Array); }
    static JsonValue Object() { return JsonValue(Type::Object); }
    // `value` kept as its written text only: it dumps the same and has the same type, but
    // holds nothing to look into. For long lists that are only written out again, at a
    // fraction of the memory.
    static JsonValue Written(const JsonValue& value);

    // Reads one JSON document (RFC 8259; nesting at most 64 deep). On error returns false,
    // leaves `out` as it was and, when `error` is given, says what is wrong and where.
    static bool Parse(std::string_view text, JsonValue& out, std::string* error = nullptr);

    Type type() const { return type_; }
    bool isString() const { return type_ == Type::String; }
    bool isNumber() const { return type_ == Type::Number; }
    bool isObject() const { return type_ == Type::Object; }
    bool isArray() const { return type_ == Type::Array; }
    // The value's contents; empty or 0 for a value of another type. A number with decimals
    // gives its whole part.
    const std::string& string() const { return string_; }
    int64_t number() const { return number_; }
    bool boolean() const { return bool_; }
    const std::vector<JsonValue>& items() const { return items_; }
    const std::vector<std::pair<std::string, JsonValue>>& members() const { return members_; }
    // Object: the value of `key`, or nullptr.
    const JsonValue* Find(const std::string& key) const;
    // Object: sets `key` (replacing an earlier value of the same key). Returns *this.
    JsonValue& Set(const std::string& key, JsonValue value);
    // Array: appends. Returns *this.
    JsonValue& Push(JsonValue value);
    bool Has(const std::string& key) const;

    std::string Dump() const;

  private:
    explicit JsonValue(Type t) : type_(t) {}
    friend class JsonReader;
    // A number read from text that is not a small whole one, kept as written.
    static JsonValue Literal(const std::string& text, double value);
    void DumpTo(std::string& out) const;

    Type type_ = Type::Null;
    bool bool_ = false;
    int64_t number_ = 0;
    std::string decimal_;  // the number's text when it is not whole
    std::string written_;  // the whole value's text (Written)
    std::string string_;
    std::vector<JsonValue> items_;
    std::vector<std::pair<std::string, JsonValue>> members_;
};

}  // namespace camflash
