/*
 * Turns the text of a mapfile into sorted byte ranges and answers from them whether sectors were
 * read. The parser reads each line into one fixed buffer and splits it into views of that buffer,
 * so fields last only until the next line. The first line that is neither blank nor a comment must
 * pass the status check, later ones the area check, and one failure rejects the whole map. The
 * constructor sorts and merges the finished areas, which the sector look-up relies on.
 */
#include "platform/DdrescueMap.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "base/SectorSize.h"

namespace salvor {

namespace {

constexpr std::string_view AREA_STATUSES = "?*/-+";
// F and G pass in the status line only; an area line with either is not valid.
constexpr std::string_view RUN_STATUSES = "?*/-FG+";
constexpr char FINISHED = '+';

std::optional<int64_t> digitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    if (value < 0 || value >= base) return std::nullopt;
    return value;
}

/// Decimal, or hexadecimal after "0x"; nothing on any other text or an overflow.
std::optional<int64_t> parseNumber(std::string_view text) {
    int base = 10;
    // A bare "0x" stays decimal and fails at its x. A sign has no digit value, so a parsed number
    // is never negative.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        std::optional<int64_t> digit = digitValue(c, base);
        // Tested before multiplying, as signed overflow is undefined. After 922337203685477580, a
        // digit 7 gives exactly INT64_MAX and passes, while 8 lowers the limit to
        // 922337203685477579 and is refused.
        if (!digit || value > (INT64_MAX - *digit) / base) return std::nullopt;
        value = value * base + *digit;
    }
    return value;
}

bool isStatus(std::string_view token, std::string_view allowed) {
    return token.size() == 1 && allowed.find(token[0]) != std::string_view::npos;
}

/// Up to four blank-separated fields; a fifth makes count 5.
struct Fields {
    std::array<std::string_view, 4> at{};
    int count = 0;
};

Fields splitFields(std::string_view line) {
    Fields fields;
    size_t i = 0;
    while (i < line.size() && fields.count < 5) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i == line.size()) break;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (fields.count < 4) fields.at[size_t(fields.count)] = line.substr(start, i - start);
        ++fields.count;
    }
    return fields;
}

bool validStatusLine(const Fields& f) {
    if (f.count != 2 && f.count != 3) return false;
    if (!parseNumber(f.at[0]) || !isStatus(f.at[1], RUN_STATUSES)) return false;
    return f.count == 2 || parseNumber(f.at[2]).has_value();
}

/// False when the line is not an area line; a finished area is added to finished.
bool takeAreaLine(const Fields& f, std::vector<ByteRange>& finished) {
    if (f.count != 3 || !isStatus(f.at[2], AREA_STATUSES)) return false;
    std::optional<int64_t> position = parseNumber(f.at[0]);
    std::optional<int64_t> size = parseNumber(f.at[1]);
    if (!position || !size || *size > INT64_MAX - *position) return false;
    // Other areas are checked but not kept: whatever no finished range covers counts as
    // unreadable.
    if (f.at[2][0] == FINISHED && *size > 0) finished.push_back({*position, *position + *size});
    return true;
}

}  // namespace

// Merged in place: a mapfile of a badly damaged disk holds millions of areas,
// and a second copy of them would double the memory they take.
DdrescueMap::DdrescueMap(std::vector<ByteRange> finished) : finished_(std::move(finished)) {
    std::sort(finished_.begin(), finished_.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    size_t kept = 0;
    for (const ByteRange& range : finished_) {
        if (range.end <= range.begin) continue;
        // Touching ranges join too: [0,512), [512,1024), [2048,4096) become [0,1024), [2048,4096).
        // kept never passes the range being read, so no unread range is overwritten.
        if (kept > 0 && range.begin <= finished_[kept - 1].end) {
            finished_[kept - 1].end = std::max(finished_[kept - 1].end, range.end);
        } else {
            finished_[kept++] = range;
        }
    }
    finished_.resize(kept);
}

bool DdrescueMap::sectorsReadable(int64_t first, int64_t count) const {
    if (first < 0 || count < 1 || first > INT64_MAX / int64_t(SECTOR_SIZE) - count) return false;
    int64_t begin = first * int64_t(SECTOR_SIZE), end = (first + count) * int64_t(SECTOR_SIZE);
    auto after = std::upper_bound(finished_.begin(), finished_.end(), begin,
                                  [](int64_t at, const ByteRange& range) { return at < range.begin; });
    if (after == finished_.begin()) return false;
    // Only the last range that begins at or before begin can hold the run. With [0,1024) and
    // [2048,4096), sector 1 ends at 1024 and is readable; sectors 1 to 2 end at 1536 and are not.
    return std::prev(after)->end >= end;
}

DdrescueMapParse parseDdrescueMap(std::istream& in) {
    std::vector<char> buffer(size_t(MAX_MAPFILE_LINE_LENGTH) + 2);
    std::vector<ByteRange> finished;
    bool statusSeen = false;
    int64_t lineNumber = 0;
    while (lineNumber <= MAX_MAPFILE_LINES) {
        in.getline(buffer.data(), std::streamsize(buffer.size()));
        std::streamsize got = in.gcount();
        bool atEnd = in.eof();
        if (atEnd && got == 0) break;
        ++lineNumber;
        bool tooLong = in.fail() && !atEnd;
        if (tooLong || lineNumber > MAX_MAPFILE_LINES) return {std::nullopt, lineNumber};
        // gcount() includes the newline, which getline() takes but does not store; a last line
        // without one has nothing to subtract.
        std::string_view line(buffer.data(), size_t(atEnd ? got : got - 1));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        Fields fields = splitFields(line);
        bool comment = fields.count > 0 && fields.at[0][0] == '#';
        if (fields.count > 0 && !comment) {
            bool valid = statusSeen ? takeAreaLine(fields, finished) : validStatusLine(fields);
            if (!valid) return {std::nullopt, lineNumber};
            statusSeen = true;
        }
        if (atEnd) break;
    }
    // With blank lines and comments only, the bad line is the one after the last: 1 for an empty
    // file.
    if (!statusSeen) return {std::nullopt, lineNumber + 1};
    return {DdrescueMap(std::move(finished)), 0};
}

}  // namespace salvor
