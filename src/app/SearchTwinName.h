#pragma once
// The name of a search log's twin: the same base name with ".jsonl".

#include <string>
#include <string_view>

namespace salvor {

/// salv.txt → salv.jsonl, logs\SALV.TXT → logs\SALV.jsonl; a name without an
/// extension gets ".jsonl" added.
std::string searchTwinName(std::string_view searchLogName);

}  // namespace salvor
