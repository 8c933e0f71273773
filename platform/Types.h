// Basic value types shared by the whole library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dvl {

// Dates: days since 1899-12-30, the time of day as the fraction.
using TDateTime = double;

// Bytes of binary values (BLOBs, pictures, raw encodings).
using TBytes = std::vector<std::uint8_t>;

// A fixed-point amount scaled by 10 000, stored in 64 bits.
struct Currency {
  std::int64_t scaled = 0;  // value * 10000

  static constexpr std::int64_t Scale = 10000;
  constexpr Currency() = default;
  static constexpr Currency FromScaled(std::int64_t v) { Currency c; c.scaled = v; return c; }
  // Rounds half away from zero to four decimals, as the host framework does.
  static Currency FromDouble(double d);
  double ToDouble() const { return static_cast<double>(scaled) / Scale; }
  friend constexpr bool operator==(Currency a, Currency b) { return a.scaled == b.scaled; }
  friend constexpr auto operator<=>(Currency a, Currency b) { return a.scaled <=> b.scaled; }
};

}  // namespace dvl
