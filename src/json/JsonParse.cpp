// Reading JSON text into a JsonValue: strict RFC 8259, one value, nesting bounded.
#include <cstdlib>
#include <string>

#include "json/JsonValue.h"
#include "text/Utf8.h"

namespace camflash {

// The parser; a friend of JsonValue for numbers kept as written.
class JsonReader {
  public:
    // Parser sits in an unnamed namespace, so the header cannot name it as a friend; this class
    // passes its calls on to the private JsonValue::Literal.
    static JsonValue Number(const std::string& text, double value) {
        return JsonValue::Literal(text, value);
    }
};

namespace {

constexpr int kMaxDepth = 64;  // deeper than any document the program writes or reads

// Recursive descent over one text with a single position, at_. A parsing method starts with at_ on
// the first character of its part and, on success, leaves it just after the last one; on failure
// it returns false and the whole parse stops, since nothing backtracks. text_ is a view, so the
// caller's text must outlive the parser.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    bool Document(JsonValue& out, std::string* error) {
        SkipSpace();
        // The comma skips trailing space before the end is checked, so "1 " passes and "1 2"
        // fails. In the second case nothing has called Fail, so why_ is empty and the message is
        // made here, with at_ on the leftover text.
        const bool ok = Value(out, 0) && (SkipSpace(), at_ == text_.size());
        if (!ok && error)
            *error = why_.empty() ? "unexpected text at byte " + std::to_string(at_) : why_;
        return ok;
    }

  private:
    bool Fail(const std::string& why) {
        // The first reason is kept, with at_ as it stood then; some checks have already stepped
        // past the offending character, so the byte given may be the one after it.
        if (why_.empty()) why_ = why + " at byte " + std::to_string(at_);
        return false;
    }
    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool Literal(std::string_view word) {
        // substr stops at the end of the text, so "tr" compares unequal instead of reading past
        // it. What follows the word is left to the caller: "truex" fails there, on the x.
        if (text_.substr(at_, word.size()) != word) return Fail("unexpected text");
        at_ += word.size();
        return true;
    }

    bool Value(JsonValue& out, int depth) {
        // Document starts at depth 0 and objects and arrays pass depth + 1 to their contents, so a
        // value at depth 65 is refused. The bound keeps nested input from using up the call stack.
        if (depth > kMaxDepth) return Fail("nested too deeply");
        if (at_ >= text_.size()) return Fail("unexpected end");
        switch (text_[at_]) {
            case '{':
                return Object(out, depth);
            case '[':
                return Array(out, depth);
            case '"': {
                std::string s;
                if (!String(s)) return false;
                out = JsonValue(std::move(s));
                return true;
            }
            case 't':
                out = JsonValue(true);
                return Literal("true");
            case 'f':
                out = JsonValue(false);
                return Literal("false");
            case 'n':
                out = JsonValue();
                return Literal("null");
            default:
                return Number(out);
        }
    }

    bool Object(JsonValue& out, int depth) {
        out = JsonValue::Object();
        ++at_;
        SkipSpace();
        // The empty object is taken only here. After a comma the loop demands a key, so {"a":1,}
        // is refused.
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            SkipSpace();
            if (at_ >= text_.size() || text_[at_] != '"') return Fail("expected a key");
            std::string key;
            if (!String(key)) return false;
            SkipSpace();
            if (at_ >= text_.size() || text_[at_] != ':') return Fail("expected ':'");
            ++at_;
            SkipSpace();
            JsonValue value;
            if (!Value(value, depth + 1)) return false;
            // A repeated key replaces the earlier value but keeps its place: {"a":1,"b":2,"a":3}
            // gives a as 3, then b as 2.
            out.Set(key, std::move(value));
            SkipSpace();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == '}') {
                ++at_;
                return true;
            }
            return Fail("expected ',' or '}'");
        }
    }

    bool Array(JsonValue& out, int depth) {
        out = JsonValue::Array();
        ++at_;
        SkipSpace();
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            SkipSpace();
            JsonValue value;
            if (!Value(value, depth + 1)) return false;
            out.Push(std::move(value));
            SkipSpace();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == ']') {
                ++at_;
                return true;
            }
            return Fail("expected ',' or ']'");
        }
    }

    bool Hex4(unsigned& out) {
        // One length check covers all four digits, so the loop can index freely.
        if (at_ + 4 > text_.size()) return Fail("bad \\u escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<unsigned>(c - 'A' + 10);
            else
                return Fail("bad \\u escape");
        }
        return true;
    }

    bool String(std::string& out) {
        ++at_;  // the opening quote
        for (;;) {
            if (at_ >= text_.size()) return Fail("unterminated string");
            const char c = text_[at_++];
            if (c == '"') return true;
            // The cast matters where char is signed: bytes of 0x80 and up would be negative there,
            // and UTF-8 text would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return Fail("unterminated string");
            switch (text_[at_++]) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned cp = 0;
                    if (!Hex4(cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        unsigned low = 0;
                        if (text_.substr(at_, 2) != "\\u") return Fail("lone surrogate");
                        at_ += 2;
                        if (!Hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return Fail("lone surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return Fail("lone surrogate");
                    }
                    AppendUtf8(out, cp);
                    break;
                }
                default:
                    return Fail("bad escape");
            }
        }
    }

    bool Digits() {
        const size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        return at_ > start;
    }

    // Value has already checked that a character is there, so the first one is read without a
    // bound check. The grammar is walked step by step because strtod alone would also take forms
    // that JSON forbids, such as "+1", ".5" or "0x10".
    bool Number(JsonValue& out) {
        const size_t start = at_;
        if (text_[at_] == '-') ++at_;
        // A leading zero must stand alone: for "012" the number ends after the 0, and the caller
        // then meets "12" and fails.
        if (at_ < text_.size() && text_[at_] == '0')
            ++at_;
        else if (!Digits())
            return Fail("unexpected text");
        bool whole = true;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            whole = false;
            if (!Digits()) return Fail("bad number");
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            whole = false;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!Digits()) return Fail("bad number");
        }
        const std::string literal(text_.substr(start, at_ - start));
        const double value = std::strtod(literal.c_str(), nullptr);
        // Whole numbers beyond 64 bits keep their text, as decimals do.
        if (whole && literal.size() <= 18) {
            // Eighteen characters, sign included, reach at most 999999999999999999, which fits
            // int64_t, so strtoll cannot overflow here.
            out = JsonValue(static_cast<int64_t>(std::strtoll(literal.c_str(), nullptr, 10)));
        } else {
            // Dump writes these back as they were read: 2.50 stays 2.50, while number() gives 2.
            out = JsonReader::Number(literal, value);
        }
        return true;
    }

    std::string_view text_;
    size_t at_ = 0;
    std::string why_;
};

}  // namespace

bool JsonValue::Parse(std::string_view text, JsonValue& out, std::string* error) {
    JsonValue value;
    Parser parser(text);
    if (!parser.Document(value, error)) return false;
    // Assigned only after the whole text has passed, so a failure halfway leaves no partial tree
    // in the caller's value.
    out = std::move(value);
    return true;
}

}  // namespace camflash
