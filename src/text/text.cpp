// Paths as the lines show them.
#include "text.h"

// Copies a path byte by byte, looking up to two bytes ahead so that a multi-byte control character
// becomes a single "?".
std::string shown_path(const std::string &path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        // Past the end the lookahead is 0, which matches no sequence, so a cut-off one is copied
        // as it is.
        const auto next = i + 1 < path.size() ? static_cast<unsigned char>(path[i + 1]) : 0;
        const auto third = i + 2 < path.size() ? static_cast<unsigned char>(path[i + 2]) : 0;
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            out += '?'; // U+0080 to U+009F
            i += 1;
        } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
            out += '?'; // U+2028, U+2029
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
