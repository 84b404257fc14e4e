#include "app/SearchTwinName.h"

namespace salvor {

std::string searchTwinName(std::string_view searchLogName) {
    const size_t lastSeparator = searchLogName.find_last_of("\\/:");
    const size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
    const size_t dot = searchLogName.rfind('.');
    std::string name(searchLogName);
    // A dot that begins the name (".txt") is no extension.
    if (dot != std::string_view::npos && dot > nameStart) name.erase(dot);
    return name + ".jsonl";
}

}  // namespace salvor
