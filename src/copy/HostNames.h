#pragma once
// The names a copy gives the host: what the host takes, and how a name from
// the disk or a search log becomes one.

#include <cstddef>
#include <string>
#include <string_view>

namespace salvor {

/// The longest name the host takes, in bytes of UTF-8.
constexpr size_t MAX_HOST_NAME_BYTES = 255;

/// False for a name that is empty, ".", "..", holds "/" or NUL, or is longer
/// than the host allows: nothing may be created, opened or entered under it.
bool hostNameAllowed(std::string_view name);

/// The host name of a name from the disk or a search log, in UTF-8: a final
/// "." goes, as DOS and Windows treat "README." as README, and a control
/// character (U+0001 to U+001F, U+007F) becomes U+F700 + its value, so no
/// escape sequence or line break reaches the host and no two names meet.
std::string hostName(std::string_view utf8);

}  // namespace salvor
