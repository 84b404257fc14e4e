#pragma once
// A small JSON reader for the records this program writes itself: one value
// from one line. Strict: anything that is not JSON gives nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace salvor {

struct JsonMember;

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::optional<int64_t> integer;  // a number written without fraction or exponent, in range
    std::string string;              // UTF-8, escapes resolved
    std::vector<JsonValue> array;
    std::vector<JsonMember> object;  // in the order written

    /// The member of an object, the last one of that name; null when absent
    /// or this is no object.
    const JsonValue* member(std::string_view key) const;
    bool isNull() const { return kind == Kind::null; }
};

/// A member of an object. Its own type rather than a pair, since a pair of a
/// type still being defined is refused by some compilers.
struct JsonMember {
    std::string name;
    JsonValue value;
};

/// Nesting deeper than this is refused, so a hostile line cannot exhaust the stack.
constexpr int JSON_MAX_DEPTH = 32;

/// The value the whole text holds (blanks around it allowed), or nothing.
std::optional<JsonValue> parseJson(std::string_view text);

}  // namespace salvor
