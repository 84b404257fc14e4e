/*
 * Copies what getenv finds; a variable set to nothing gives an empty string, not nullopt.
 */
#include "platform/PosixEnvironment.h"

#include <cstdlib>

namespace salvor {

std::optional<std::string> PosixEnvironment::get(const std::string& name) const {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace salvor
