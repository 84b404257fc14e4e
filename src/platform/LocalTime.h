#pragma once
// The host's local time zone, for the time stamps of copied files.

#include <cstdint>
#include <optional>

namespace salvor {

/// Seconds since the epoch of a moment given in local time; nothing when the
/// fields name no real moment (month 0, day 31 of a 30-day month, hour 24).
std::optional<int64_t> localTimeToSeconds(int year, int month, int day, int hour, int minute, int second);

}  // namespace salvor
