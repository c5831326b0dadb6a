/*
 * Computes a * b / c through a 64-bit product, rounded to nearest. A result of -1 marks a zero
 * divisor or an overflow, but can also be a true quotient.
 */
#include "platform/MulDiv.h"

#include <limits>

namespace pavix {

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (c == 0)
        return -1;
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const std::uint64_t num =
        product < 0 ? 0 - static_cast<std::uint64_t>(product) : static_cast<std::uint64_t>(product);
    const std::uint64_t den = c < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(c))
                                    : static_cast<std::uint64_t>(c);
    // For -7 * 1 / 2 this is (7 + 1) / 2 = 4, returned as -4.
    const std::uint64_t q = (num + den / 2) / den; // half away from zero on magnitudes
    if (!negative) {
        if (q > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return -1;
        return static_cast<std::int32_t>(q);
    }
    // The negative side reaches one further: 2147483648 still fits as -2147483648.
    if (q > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) + 1u)
        return -1;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(q));
}

} // namespace pavix
