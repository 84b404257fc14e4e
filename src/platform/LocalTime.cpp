#include "platform/LocalTime.h"

#include <ctime>

namespace salvor {

std::optional<int64_t> localTimeToSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    std::tm normalized = fields;
    const std::time_t seconds = std::mktime(&normalized);
    if (seconds == std::time_t(-1)) return std::nullopt;
    // mktime carries an out-of-range field into the next one: such a date names no moment.
    if (normalized.tm_year != fields.tm_year || normalized.tm_mon != fields.tm_mon ||
        normalized.tm_mday != fields.tm_mday || normalized.tm_min != fields.tm_min ||
        normalized.tm_sec != fields.tm_sec) {
        return std::nullopt;
    }
    // The hour may move across a daylight-saving gap; any other change is an out-of-range hour.
    if (hour < 0 || hour > 23) return std::nullopt;
    return int64_t(seconds);
}

}  // namespace salvor
