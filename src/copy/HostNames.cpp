#include "copy/HostNames.h"

#include "base/Utf8.h"
#include "fat/CodePages.h"

namespace salvor {

bool hostNameAllowed(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > MAX_HOST_NAME_BYTES) return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string hostName(std::string_view utf8) {
    if (!utf8.empty() && utf8.back() == '.') utf8.remove_suffix(1);
    std::string name;
    name.reserve(utf8.size());
    // Bytes below 80h are never part of a longer UTF-8 sequence.
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 0x01 && byte <= 0x1F) || byte == 0x7F) {
            appendUtf8(name, PRIVATE_USE_BYTE_BASE + byte);
        } else {
            name += c;
        }
    }
    return name;
}

}  // namespace salvor
