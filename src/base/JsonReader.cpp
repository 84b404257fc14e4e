/*
 * Turns one JSON text into a tree of values by recursive descent, or into nothing at the first
 * departure from the grammar. A single cursor moves forward through the text: parseValue looks at
 * the first character and hands over to the reader for that kind, and objects and arrays call back
 * into parseValue one level deeper. A false from any reader travels straight up to document(),
 * which drops the partly filled tree, so readers needn't undo what they stored. Lookup by key
 * works later on the finished tree.
 */
#include "base/JsonReader.h"

#include <charconv>
#include <cstdlib>
#include <utility>

#include "base/Utf8.h"

namespace salvor {

namespace {

// Serves for one text: the cursor is not reset, so document() can be called only once per object.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<JsonValue> document() {
        JsonValue value;
        if (!parseValue(value, 0)) return std::nullopt;
        skipBlanks();
        // Anything but blanks after the value fails the whole text, so "{} {}" gives nothing. This
        // also catches "nullx", since word() does not look at what follows the match.
        if (at_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    void skipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n')) {
            ++at_;
        }
    }
    // Skips blanks even when the character then doesn't match; word() skips none and leaves the
    // cursor in place on a mismatch.
    bool take(char c) {
        skipBlanks();
        if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
        return false;
    }
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }

    bool parseValue(JsonValue& value, int depth) {
        // Bounds the recursion, so deeply nested input fails instead of exhausting the stack. The
        // outermost value has depth 0.
        if (depth > JSON_MAX_DEPTH) return false;
        skipBlanks();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '{') return parseObject(value, depth);
        if (c == '[') return parseArray(value, depth);
        if (c == '"') {
            value.kind = JsonValue::Kind::string;
            return parseString(value.string);
        }
        if (c == 't' || c == 'f') {
            value.kind = JsonValue::Kind::boolean;
            value.boolean = c == 't';
            return word(c == 't' ? "true" : "false");
        }
        // Sets no kind: the value stays as it was constructed.
        if (c == 'n') return word("null");
        return parseNumber(value);
    }

    bool parseObject(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::object;
        ++at_;
        if (take('}')) return true;
        do {
            std::string key;
            skipBlanks();
            if (at_ >= text_.size() || text_[at_] != '"' || !parseString(key) || !take(':')) return false;
            JsonValue member;
            if (!parseValue(member, depth + 1)) return false;
            // A repeated key is kept as a further entry in text order; member() settles which one
            // counts.
            value.object.push_back({std::move(key), std::move(member)});
        } while (take(','));
        return take('}');
    }

    bool parseArray(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::array;
        ++at_;
        if (take(']')) return true;
        do {
            JsonValue element;
            if (!parseValue(element, depth + 1)) return false;
            value.array.push_back(std::move(element));
        } while (take(','));
        return take(']');
    }

    std::optional<char32_t> hex4() {
        if (at_ + 4 > text_.size()) return std::nullopt;
        unsigned value = 0;
        auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, value, 16);
        // from_chars stops quietly at the first non-hex character, so "12G4" would pass as 0x12
        // without the check on end.
        if (error != std::errc() || end != text_.data() + at_ + 4) return std::nullopt;
        at_ += 4;
        return char32_t(value);
    }

    bool parseEscape(std::string& out) {
        if (at_ >= text_.size()) return false;
        const char c = text_[at_++];
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        std::optional<char32_t> unit = hex4();
        if (!unit) return false;
        char32_t code = *unit;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::optional<char32_t> low;
            if (word("\\u")) low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
        }
        appendUtf8(out, code);
        return true;
    }

    bool parseString(std::string& out) {
        ++at_;  // the opening quote
        while (at_ < text_.size()) {
            // Unsigned, so that bytes from 0x80 up don't compare as negative and fall under the
            // control character test.
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') return ++at_, true;
            if (c < 0x20) return false;
            if (c == '\\') {
                ++at_;
                if (!parseEscape(out)) return false;
                continue;
            }
            const size_t length = validUtf8SequenceAt(text_, at_);
            if (length == 0) return false;
            out.append(text_.substr(at_, length));
            at_ += length;
        }
        return false;
    }

    bool parseNumber(JsonValue& value) {
        const size_t start = at_;
        auto digits = [&] {
            const size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            return at_ - from;
        };
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        const size_t intStart = at_;
        const size_t intDigits = digits();
        // Rejects leading zeros such as "01" and "-01", while "0" and "-0" pass.
        if (intDigits == 0 || (intDigits > 1 && text_[intStart] == '0')) return false;
        bool integral = true;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (digits() == 0) return false;
            integral = false;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (digits() == 0) return false;
            integral = false;
        }
        const std::string number(text_.substr(start, at_ - start));
        value.kind = JsonValue::Kind::number;
        value.number = std::strtod(number.c_str(), nullptr);
        // Only a number written without fraction or exponent gets an integer: "1.0" and "1e3"
        // don't. One beyond int64_t, such as 9223372036854775808, still parses but has only the
        // floating-point form.
        if (integral) {
            int64_t whole = 0;
            auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), whole);
            if (error == std::errc() && end == number.data() + number.size()) value.integer = whole;
        }
        return true;
    }

    std::string_view text_;
    // Must not pass text_.size(), because substr in word() throws beyond the end.
    size_t at_ = 0;
};

}  // namespace

// Scans to the end so that the last of several equal keys wins. The pointer leads into this
// value's own storage and is null when the key is absent.
const JsonValue* JsonValue::member(std::string_view key) const {
    const JsonValue* found = nullptr;
    for (const auto& [name, value] : object) {
        if (name == key) found = &value;
    }
    return found;
}

std::optional<JsonValue> parseJson(std::string_view text) { return Parser(text).document(); }

}  // namespace salvor
