#pragma once
// One JSON object on one line, built field by field: the records of the
// search log's machine-readable twin. Every text is written as valid UTF-8.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace salvor {

/// text as a JSON string, quotes included: '"', '\' and control characters
/// escaped; a byte that begins no valid UTF-8 sequence becomes U+FFFD, so a
/// line is valid UTF-8 whatever it is given. Code-page text must be
/// converted before.
void appendJsonString(std::string& out, std::string_view text);
/// The units up to their end mark as a JSON string: the same text as
/// appendJsonString of utf16ToUtf8(units).
void appendJsonString(std::string& out, std::u16string_view units);

class JsonObject {
public:
    /// An object of its own, given by finish().
    JsonObject();
    /// An object appended to out, which it ends with closeLine(): a record
    /// made thousands of times needs no text of its own.
    explicit JsonObject(std::string& out);
    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;

    /// Keys are plain ASCII names and are written as they are.
    JsonObject& text(std::string_view key, std::string_view value);
    /// The units up to their end mark, as UTF-8.
    JsonObject& text(std::string_view key, std::u16string_view units);
    JsonObject& number(std::string_view key, int64_t value) {
        this->key(key);
        char* at = room(MOST_DIGITS);
        staged(std::to_chars(at, at + MOST_DIGITS, value).ptr);
        return *this;
    }
    /// null when there is no number.
    JsonObject& number(std::string_view key, std::optional<int64_t> value) {
        return value ? number(key, *value) : null(key);
    }
    JsonObject& flag(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
    JsonObject& null(std::string_view key) { return raw(key, "null"); }
    /// A value already in JSON form (an array, an object).
    JsonObject& raw(std::string_view key, std::string_view json) {
        this->key(key);
        stage(json);
        return *this;
    }
    /// An array of strings: openArray, an element() for each, closeArray.
    JsonObject& openArray(std::string_view key);
    JsonObject& element(std::string_view value);
    JsonObject& closeArray();

    /// The object of its own, closed; the builder is empty afterwards.
    std::string finish();
    /// The appended object, closed and its line ended with "\n".
    void closeLine();

private:
    // Fields gather here and reach the text in one append: an append costs
    // more than the few bytes most fields have. The small steps are inline,
    // so that a key's length is known where it is copied.
    static constexpr size_t STAGE_BYTES = 1024;
    static constexpr size_t KEY_FRAME = 4;     // the comma, the key's quotes and the colon
    static constexpr size_t MOST_DIGITS = 20;  // of any int64_t, sign included

    /// Room for bytes more in the stage, nullptr when they can never fit.
    char* room(size_t bytes) {
        return staged_ + bytes <= STAGE_BYTES ? stage_ + staged_ : roomAfterSpill(bytes);
    }
    char* roomAfterSpill(size_t bytes);
    /// The key at at, which has room for it and its frame; past it.
    char* putKey(char* at, std::string_view name) {
        if (!firstKey_) *at++ = ',';
        firstKey_ = false;
        *at++ = '"';
        std::memcpy(at, name.data(), name.size());
        at += name.size();
        *at++ = '"';
        *at++ = ':';
        return at;
    }
    void key(std::string_view name) {
        if (char* at = room(name.size() + KEY_FRAME)) {
            staged(putKey(at, name));
        } else {
            longKey(name);
        }
    }
    void longKey(std::string_view name);
    void staged(char* end) { staged_ = size_t(end - stage_); }
    void spill();
    void stage(std::string_view bytes) {
        if (char* at = room(bytes.size())) {
            std::memcpy(at, bytes.data(), bytes.size());
            staged_ += bytes.size();
        } else {
            out_ += bytes;
        }
    }

    std::string own_;
    std::string& out_;
    size_t staged_ = 0;
    bool firstKey_ = true;
    bool firstElement_ = true;
    char stage_[STAGE_BYTES];
};

}  // namespace salvor
