#pragma once
// salvor-needed.map: a ddrescue mapfile of the sectors a copy needs and does
// not have, "+" for each needed area and "?" elsewhere, so that a rescue with
// it as its domain retries only those and a second copy gets more back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "partition/BadSectorList.h"

namespace salvor {

class DirectoryHandle;
class FileService;
struct RunContext;
class NeededSectors;

constexpr std::string_view NEEDED_MAP_NAME = "salvor-needed.map";

/// The mapfile's text: comment lines, the status line, then one line of
/// position, size and status (hexadecimal bytes) per area from 0 to the
/// disk's end, needed runs and the areas between them.
std::string neededMapText(const std::vector<SectorRun>& needed, int64_t diskSectors, std::string_view creator);

/// Writes the mapfile into dir as salvor-needed.map, or as the first of
/// salvor-needed.map.001 to .999 that is free; never over a file. The name
/// written, or nothing when none could be.
std::optional<std::string> writeNeededMap(FileService& files, DirectoryHandle& dir, const std::string& text);

/// At the end of a copy that met sectors the mapfile marks: the mapfile in
/// the start directory and a word on the screen. False, after its message,
/// when it could not be written.
bool finishNeededMap(RunContext& ctx, DirectoryHandle& start, const NeededSectors& needed);

}  // namespace salvor
