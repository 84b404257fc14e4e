#pragma once
// One JSON object on one line, built field by field: the records of the
// search log's machine-readable twin. Every text is written as valid UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace salvor {

/// text as a JSON string, quotes included: '"', '\' and control characters
/// escaped; a byte that begins no valid UTF-8 sequence becomes U+FFFD, so a
/// line is valid UTF-8 whatever it is given. Code-page text must be
/// converted before.
void appendJsonString(std::string& out, std::string_view text);

class JsonObject {
public:
    JsonObject();

    /// Keys are plain ASCII names and are written as they are.
    JsonObject& text(std::string_view key, std::string_view value);
    JsonObject& number(std::string_view key, int64_t value);
    /// null when there is no number.
    JsonObject& number(std::string_view key, std::optional<int64_t> value);
    JsonObject& flag(std::string_view key, bool value);
    JsonObject& null(std::string_view key);
    /// A value already in JSON form (an array, an object).
    JsonObject& raw(std::string_view key, std::string_view json);

    /// The object, closed; the builder is empty afterwards.
    std::string finish();

private:
    void key(std::string_view name);
    std::string text_;
};

/// An array of strings, as JSON.
class JsonArray {
public:
    JsonArray() : text_("[") {}
    JsonArray& text(std::string_view value);
    std::string finish();

private:
    std::string text_;
};

}  // namespace salvor
