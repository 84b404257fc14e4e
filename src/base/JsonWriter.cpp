#include "base/JsonWriter.h"

#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#include "base/Utf8.h"

namespace salvor {

namespace {

constexpr char HEX[] = "0123456789abcdef";
constexpr size_t RECORD_RESERVE = 512;  // most records fit, so a record is one allocation

// The bytes that stand for themselves in a JSON string: printable ASCII but the quote and the backslash.
constexpr auto PLAIN = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c) plain[size_t(c)] = c != '"' && c != '\\';
    return plain;
}();

bool standsForItself(unsigned char c) { return PLAIN[c]; }

/// The length of the run of plain bytes from at on.
size_t plainRun(std::string_view text, size_t at) {
    size_t end = at;
    while (end < text.size() && standsForItself(static_cast<unsigned char>(text[end]))) ++end;
    return end - at;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    // Most names are plain and short: quoted in one piece.
    char quoted[64];
    if (text.size() <= sizeof quoted - 2 && plainRun(text, 0) == text.size()) {
        quoted[0] = '"';
        std::memcpy(quoted + 1, text.data(), text.size());
        quoted[text.size() + 1] = '"';
        out.append(quoted, text.size() + 2);
        return;
    }
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        // Runs of bytes that stand for themselves go in at once.
        const size_t run = plainRun(text, i);
        out.append(text, i, run);
        i += run;
        if (i == text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
            ++i;
        } else if (size_t length = validUtf8SequenceAt(text, i)) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            appendUtf8(out, 0xFFFD);
            ++i;
        }
    }
    out += '"';
}

JsonObject::JsonObject() {
    text_.reserve(RECORD_RESERVE);
    text_ += '{';
}

// Keys are this program's own ASCII names: they need no escaping.
void JsonObject::key(std::string_view name) {
    // In one piece where the name is short, as all of ours are: a record has a
    // dozen keys, and each append costs more than its bytes.
    char piece[48];
    if (name.size() > sizeof piece - 4) {
        text_ += text_.size() > 1 ? ",\"" : "\"";
        text_ += name;
        text_ += "\":";
        return;
    }
    size_t n = 0;
    if (text_.size() > 1) piece[n++] = ',';
    piece[n++] = '"';
    std::memcpy(piece + n, name.data(), name.size());
    n += name.size();
    piece[n++] = '"';
    piece[n++] = ':';
    text_.append(piece, n);
}

JsonObject& JsonObject::text(std::string_view name, std::string_view value) {
    key(name);
    appendJsonString(text_, value);
    return *this;
}

JsonObject& JsonObject::number(std::string_view name, int64_t value) {
    key(name);
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    text_.append(digits, written.ptr);
    return *this;
}

JsonObject& JsonObject::number(std::string_view name, std::optional<int64_t> value) {
    return value ? number(name, *value) : null(name);
}

JsonObject& JsonObject::flag(std::string_view name, bool value) {
    key(name);
    text_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::null(std::string_view name) {
    key(name);
    text_ += "null";
    return *this;
}

JsonObject& JsonObject::raw(std::string_view name, std::string_view json) {
    key(name);
    text_ += json;
    return *this;
}

std::string JsonObject::finish() {
    text_ += '}';
    std::string done = std::move(text_);
    // Most objects end here; one used again grows its storage anew.
    text_ = '{';
    return done;
}

JsonArray& JsonArray::text(std::string_view value) {
    if (text_.size() > 1) text_ += ',';
    appendJsonString(text_, value);
    return *this;
}

std::string JsonArray::finish() {
    text_ += ']';
    std::string done = std::move(text_);
    text_ = '[';
    return done;
}

}  // namespace salvor
