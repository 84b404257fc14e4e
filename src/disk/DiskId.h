#pragma once
// Which disk is examined: BIOS disk n (named 1 to 8 and called as drive
// 80h + n - 1) or IDE device n (1 to 16, reached through the ports).

#include <cstdint>

#include "platform/BiosRecords.h"

namespace salvor {

class DiskId {
public:
    /// No disk: what a word that names none gives.
    constexpr DiskId() = default;
    /// BIOS disk index, 1 for drive 80h; none below 1.
    static constexpr DiskId bios(int index) { return index >= 1 ? DiskId(Kind::bios, index) : DiskId(); }
    /// IDE device, 1 for the primary master; none below 1.
    static constexpr DiskId ide(int device) { return device >= 1 ? DiskId(Kind::ide, device) : DiskId(); }

    constexpr bool isNone() const { return kind_ == Kind::none; }
    constexpr bool isBios() const { return kind_ == Kind::bios; }
    constexpr bool isIde() const { return kind_ == Kind::ide; }
    /// n of BIOS disk n: the number the host and the user name it by. 0 for any other disk.
    constexpr int biosIndex() const { return isBios() ? number_ : 0; }
    /// The drive number the BIOS calls take.
    constexpr uint8_t biosDrive() const { return uint8_t(FIRST_BIOS_DRIVE + biosIndex() - 1); }
    /// The IDE device number; 0 for any other disk.
    constexpr int16_t ideDevice() const { return isIde() ? number_ : int16_t(0); }

    constexpr bool operator==(const DiskId&) const = default;

private:
    enum class Kind : uint8_t { none, bios, ide };
    constexpr DiskId(Kind kind, int number) : kind_(kind), number_(int16_t(number)) {}

    Kind kind_ = Kind::none;
    int16_t number_ = 0;
};

}  // namespace salvor
