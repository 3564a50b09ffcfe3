// The one decimal parser of the track readers and the option values.
#include "scaled_decimal.h"

// Reads a sign, whole digits and a fraction in one pass, gathering them in a single integer, and
// writes out only on success.
bool parse_scaled(const char *p, const char *end, int decimals, scaled_value &out) {
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    std::int64_t value = 0;
    const char *digits = p;
    // The cap keeps value below 10^18. A digit too many stays unread and fails the p != end test.
    while (p < end && *p >= '0' && *p <= '9' && p - digits < 18 - decimals)
        value = value * 10 + (*p++ - '0');
    bool any = p != digits;
    int kept = 0;
    bool round_up = false, rounded = false;
    if (p < end && *p == '.') {
        const char *fraction = ++p;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (kept < decimals) {
                value = value * 10 + (*p - '0');
                ++kept;
            } else {
                // Only the first dropped digit decides the rounding.
                round_up = round_up || (p - fraction == decimals && *p >= '5');
                rounded = true;
            }
        }
        any = any || p != fraction;
    }
    if (!any || p != end)
        return false;
    // Fills missing decimals: "1.5" with 3 decimals becomes 1500.
    for (; kept < decimals; ++kept)
        value *= 10;
    value += round_up ? 1 : 0;
    // Negating after rounding takes halves away from zero: "-0.0005" with 3 decimals gives -1.
    out.value = negative ? -value : value;
    out.rounded = rounded;
    return true;
}
