// Reading the box headers of ISO base media files, checked against their parents.
#include "bmff.h"

#include <cstdio>
#include <cstring>

// Turns the raw header bytes of boxes into offsets checked against the parent's end. find_box
// walks siblings by calling read_box at each box's end, and both report failure as text, with an
// empty string for success. Calls that share one box_walk draw on the same step count.
std::string type_text(std::uint32_t type) {
    char text[16];
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        const unsigned c = type >> (24 - 8 * i) & 0xFF;
        printable = printable && c >= 0x20 && c < 0x7F;
        text[i] = static_cast<char>(c);
    }
    if (!printable)
        std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(type));
    else
        text[4] = 0;
    return std::string("'") + text + "'";
}

static std::string box_error(const std::string &what, std::uint64_t at) {
    return what + " at offset " + std::to_string(at);
}

std::string read_box(box_walk &walk, std::uint64_t at, std::uint64_t parent_end, bool top_level,
                     box &out) {
    // Counted before any read, so boxes that fail count too; the 4097th call on one walk is
    // refused.
    if (++walk.steps > box_step_limit)
        return "more than " + std::to_string(box_step_limit) + " boxes";
    unsigned char h[16];
    if (!lies_within(at, 8, parent_end))
        return box_error("a box header runs past the end of its parent", at);
    if (!read_at(walk.file, at, 8, h))
        return walk.file.failure;
    out = box{};
    out.at = at;
    out.type = be32(h + 4);
    std::uint64_t size = be32(h), header = 8;
    if (size == 1) {
        if (!lies_within(at, 16, parent_end))
            return box_error("a box header runs past the end of its parent", at);
        if (!read_at(walk.file, at + 8, 8, h + 8))
            return walk.file.failure;
        size = be64(h + 8);
        header = 16;
    } else if (size == 0) {
        if (!top_level)
            return box_error("a box of size 0 inside another", at);
        // The box takes all that is left, so a walk over its siblings ends with it.
        size = parent_end - at;
    }
    if (out.type == fourcc("uuid")) {
        if (!lies_within(at + header, 16, parent_end))
            return box_error("a box header runs past the end of its parent", at);
        if (!read_at(walk.file, at + header, 16, out.uuid))
            return walk.file.failure;
        header += 16;
    }
    // Keeps content from passing end, and moves find_box at least 8 bytes forward per box. With a
    // 64-bit size the header is 16 bytes, or 32 for a uuid box, so a size of 24 fails there.
    if (size < header)
        return box_error("the " + type_text(out.type) + " box is smaller than its header", at);
    if (!lies_within(at, size, parent_end))
        return box_error("the " + type_text(out.type) + " box runs past the end of its parent", at);
    out.content = at + header;
    out.end = at + size;
    return {};
}

std::string find_box(box_walk &walk, std::uint64_t begin, std::uint64_t end, bool top_level,
                     std::uint32_t type, const unsigned char *uuid, box &out, bool &found) {
    found = false;
    // Fewer bytes than a box header at the end are padding, not a box.
    for (std::uint64_t at = begin; at < end && end - at >= 8;) {
        if (std::string why = read_box(walk, at, end, top_level, out); !why.empty())
            return why;
        if (out.type == type && (!uuid || std::memcmp(out.uuid, uuid, 16) == 0)) {
            found = true;
            return {};
        }
        at = out.end;
    }
    // Without a match, out still holds the last box read, if any, so only found tells.
    return {};
}
