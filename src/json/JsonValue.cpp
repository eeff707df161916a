/*
 * Builds, searches and writes out JSON values, where the type field says which of the content
 * fields counts. Set and Push return the value itself, so calls can be chained. Dump hands one
 * string down through DumpTo, which appends each nested value to it with no spaces between tokens.
 * A number may carry its own text beside its integer, and the text wins when it is written.
 */
#include "json/JsonValue.h"

#include <cstdint>
#include <cstdio>

#include "text/JsonEscape.h"

namespace camflash {

// Decimal(1.5, 3) holds the text "1.500" and the integer 1. Places outside 0 to 9 are pulled to
// the nearer end; together with the range check, this keeps the text within its 64 bytes. A value
// out of range becomes null, not a number.
JsonValue JsonValue::Decimal(double value, int places) {
    JsonValue v(Type::Number);
    // JSON has no NaN or infinity; a duration or rate is never one, but the text must parse.
    if (!(value == value) || value > 1e15 || value < -1e15) return JsonValue();
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places < 0 ? 0 : places > 9 ? 9 : places, value);
    v.decimal_ = text;
    v.number_ = static_cast<int64_t>(value);
    return v;
}

JsonValue JsonValue::Literal(const std::string& text, double value) {
    JsonValue v(Type::Number);
    v.decimal_ = text;
    // Casting a double outside the range of int64_t is undefined, so values near or past the ends
    // become the limits instead; 1e30 gives INT64_MAX.
    v.number_ = value >= 9.2e18    ? INT64_MAX
                : value <= -9.2e18 ? INT64_MIN
                                   : static_cast<int64_t>(value);
    return v;
}

const JsonValue* JsonValue::Find(const std::string& key) const {
    for (const auto& m : members_)
        if (m.first == key) return &m.second;
    return nullptr;
}

JsonValue& JsonValue::Set(const std::string& key, JsonValue value) {
    // An existing key keeps its place in the output; only its value changes.
    for (auto& m : members_) {
        if (m.first == key) {
            m.second = std::move(value);
            return *this;
        }
    }
    members_.emplace_back(key, std::move(value));
    return *this;
}

JsonValue& JsonValue::Push(JsonValue value) {
    items_.push_back(std::move(value));
    return *this;
}

bool JsonValue::Has(const std::string& key) const {
    for (const auto& m : members_)
        if (m.first == key) return true;
    return false;
}

std::string JsonValue::Dump() const {
    std::string out;
    DumpTo(out);
    return out;
}

JsonValue JsonValue::Written(const JsonValue& value) {
    JsonValue v(value.type_);
    v.written_ = value.Dump();
    return v;
}

void JsonValue::DumpTo(std::string& out) const {
    // A Written value has no items or members, so without this an array would dump as [].
    if (!written_.empty()) {
        out += written_;
        return;
    }
    switch (type_) {
        case Type::Null:
            out += "null";
            break;
        case Type::Bool:
            out += bool_ ? "true" : "false";
            break;
        case Type::Number:
            out += decimal_.empty() ? std::to_string(number_) : decimal_;
            break;
        case Type::String:
            AppendJsonString(out, string_);
            break;
        case Type::Array:
            out += '[';
            for (size_t i = 0; i < items_.size(); ++i) {
                if (i) out += ',';
                items_[i].DumpTo(out);
            }
            out += ']';
            break;
        case Type::Object:
            out += '{';
            for (size_t i = 0; i < members_.size(); ++i) {
                if (i) out += ',';
                AppendJsonString(out, members_[i].first);
                out += ':';
                members_[i].second.DumpTo(out);
            }
            out += '}';
            break;
    }
}

}  // namespace camflash
