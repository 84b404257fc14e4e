#include "base/JsonWriter.h"

#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#include "base/Utf8.h"

namespace salvor {

namespace {

constexpr char HEX[] = "0123456789abcdef";
// The most bytes one byte or unit of a text takes as JSON: a control
// character's "\u00XX".
constexpr size_t MOST_PER_BYTE = 6;
constexpr size_t QUOTES = 2;

// The bytes that stand for themselves in a JSON string: printable ASCII but the quote and the backslash.
constexpr auto PLAIN = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c) plain[size_t(c)] = c != '"' && c != '\\';
    return plain;
}();

bool standsForItself(unsigned char c) { return PLAIN[c]; }

/// An ASCII character as JSON at at; past what it wrote.
char* putAscii(char* at, unsigned char c) {
    if (standsForItself(c)) {
        *at++ = char(c);
    } else if (c == '"' || c == '\\') {
        *at++ = '\\';
        *at++ = char(c);
    } else {
        std::memcpy(at, "\\u00", 4);
        at[4] = HEX[c >> 4];
        at[5] = HEX[c & 0xF];
        at += 6;
    }
    return at;
}

/// text as a JSON string at at, which has room for MOST_PER_BYTE bytes a
/// byte and the quotes; past what it wrote.
char* putJsonString(char* at, std::string_view text) {
    *at++ = '"';
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            at = putAscii(at, c);
            ++i;
        } else if (size_t length = validUtf8SequenceAt(text, i)) {
            std::memcpy(at, text.data() + i, length);
            at += length;
            i += length;
        } else {
            at += encodeUtf8(at, 0xFFFD);
            ++i;
        }
    }
    *at++ = '"';
    return at;
}

/// The units (before their end mark) as a JSON string at at, room as for
/// putJsonString a unit. Their UTF-8 is valid, so only ASCII is escaped.
char* putJsonString(char* at, std::u16string_view units) {
    *at++ = '"';
    for (size_t i = 0; i < units.size();) {
        const char32_t c = nextCodePoint(units, i);
        at = c < 0x80 ? putAscii(at, static_cast<unsigned char>(c)) : at + encodeUtf8(at, c);
    }
    *at++ = '"';
    return at;
}

template <typename Text>
void appendJson(std::string& out, Text text) {
    const size_t start = out.size();
    out.resize(start + MOST_PER_BYTE * text.size() + QUOTES);
    const char* end = putJsonString(out.data() + start, text);
    out.resize(size_t(end - out.data()));
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) { appendJson(out, text); }

void appendJsonString(std::string& out, std::u16string_view units) { appendJson(out, beforeEndMark(units)); }

JsonObject::JsonObject() : JsonObject(own_) {}

JsonObject::JsonObject(std::string& out) : out_(out) {
    stage_[0] = '{';
    staged_ = 1;
}

char* JsonObject::roomAfterSpill(size_t bytes) {
    spill();
    return bytes <= STAGE_BYTES ? stage_ : nullptr;
}

void JsonObject::spill() {
    out_.append(stage_, staged_);
    staged_ = 0;
}

// Keys are this program's own ASCII names: they need no escaping.
void JsonObject::longKey(std::string_view name) {
    out_ += firstKey_ ? "\"" : ",\"";
    firstKey_ = false;
    out_ += name;
    out_ += "\":";
}

JsonObject& JsonObject::text(std::string_view name, std::string_view value) {
    if (char* at = room(name.size() + KEY_FRAME + MOST_PER_BYTE * value.size() + QUOTES)) {
        staged(putJsonString(putKey(at, name), value));
        return *this;
    }
    key(name);
    spill();
    appendJsonString(out_, value);
    return *this;
}

JsonObject& JsonObject::text(std::string_view name, std::u16string_view units) {
    units = beforeEndMark(units);
    if (char* at = room(name.size() + KEY_FRAME + MOST_PER_BYTE * units.size() + QUOTES)) {
        staged(putJsonString(putKey(at, name), units));
        return *this;
    }
    key(name);
    spill();
    appendJsonString(out_, units);
    return *this;
}

JsonObject& JsonObject::openArray(std::string_view name) {
    firstElement_ = true;
    return raw(name, "[");
}

JsonObject& JsonObject::element(std::string_view value) {
    if (!firstElement_) stage(",");
    firstElement_ = false;
    if (char* at = room(MOST_PER_BYTE * value.size() + QUOTES)) {
        staged(putJsonString(at, value));
        return *this;
    }
    appendJsonString(out_, value);
    return *this;
}

JsonObject& JsonObject::closeArray() {
    stage("]");
    return *this;
}

std::string JsonObject::finish() {
    stage("}");
    spill();
    // Ready for the next object of its own.
    stage_[0] = '{';
    staged_ = 1;
    firstKey_ = true;
    return std::exchange(own_, std::string());
}

void JsonObject::closeLine() {
    stage("}\n");
    spill();
}

}  // namespace salvor
