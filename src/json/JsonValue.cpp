#include "json/JsonValue.h"

#include <cstdint>
#include <cstdio>

#include "device/DeviceInfo.h"

namespace camflash {

namespace {

void AppendEscape(std::string& out, unsigned codePoint) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", codePoint);
    out += buf;
}

// Every control character (C0, DEL and C1) is escaped, not only those JSON requires, so that a
// document shown on a terminal cannot steer it either; the parsed text is the same.
void DumpString(const std::string& raw, std::string& out) {
    const auto* p = reinterpret_cast<const uint8_t*>(raw.data());
    out += '"';
    for (size_t i = 0; i < raw.size();) {
        const uint8_t c = p[i];
        const size_t len = Utf8SequenceLength(p + i, raw.size() - i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not part of valid UTF-8
            ++i;
            continue;
        }
        if (len == 1) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (c < 0x20 || c == 0x7F)
                        AppendEscape(out, c);
                    else
                        out += static_cast<char>(c);
            }
        } else if (len == 2 && c == 0xC2 && p[i + 1] < 0xA0) {
            AppendEscape(out, 0x80u | (p[i + 1] & 0x3Fu));
        } else {
            out.append(raw, i, len);
        }
        i += len;
    }
    out += '"';
}

}  // namespace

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
            DumpString(string_, out);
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
                DumpString(members_[i].first, out);
                out += ':';
                members_[i].second.DumpTo(out);
            }
            out += '}';
            break;
    }
}

}  // namespace camflash
