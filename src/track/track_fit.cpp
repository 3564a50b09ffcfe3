// FIT files (the binary format of Garmin and other watches and bike computers), read
// message by message as they stream in: the header and file CRCs, definition and data
// messages of both byte orders, compressed timestamps, developer fields skipped, files
// chained one after another. The points are the record messages with a time and position.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "track_readers.h"

namespace {

// The layout of a FIT file, all multi-byte header fields little-endian:
//   header   0  size (12 or 14)       1  protocol version (major in the high 4 bits)
//            2  profile version (2)   4  data size (4): the bytes of messages that follow
//            8  ".FIT"               12  CRC of bytes 0 to 11 (2; 14-byte headers; 0 for none)
//   messages each a header byte, then a definition's or a data message's bytes
//   CRC      2 bytes: the CRC of everything before it, header included
// Another file may follow, the same again.
constexpr std::uint8_t compressed_header = 0x80; // then local type in bits 5-6, seconds 0-4
constexpr std::uint8_t definition_header = 0x40;
constexpr std::uint8_t developer_flag = 0x20; // a definition with developer fields
constexpr int local_types = 16;

// Global message and field numbers of the profile.
constexpr std::uint16_t record_message = 20;
constexpr std::uint8_t timestamp_field = 253; // any message: seconds since the FIT epoch
constexpr std::uint8_t position_lat_field = 0, position_long_field = 1; // semicircles
constexpr std::uint8_t altitude_field = 2;                              // uint16, m * 5 + 500
constexpr std::uint8_t speed_field = 6;                                 // uint16, mm/s
constexpr std::uint8_t enhanced_speed_field = 73;                       // uint32, mm/s
constexpr std::uint8_t enhanced_altitude_field = 78;                    // uint32, m * 5 + 500

constexpr std::int64_t fit_epoch_ms = 631065600000; // 1989-12-31 00:00:00 UTC
// Smaller date_time values count seconds from a device's power-up, not from the epoch.
constexpr std::uint32_t system_time_below = 0x10000000;
constexpr std::int64_t altitude_limit_mm = 100000000; // 100 km, as the other readers

// CRC-16 with the polynomial 0x8005, bits reflected (0xA001), starting at 0.
struct crc_table {
    std::uint16_t v[256];
    constexpr crc_table() : v() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? (c >> 1) ^ 0xA001 : c >> 1;
            v[i] = static_cast<std::uint16_t>(c);
        }
    }
};
constexpr crc_table crc16;

// The bytes of the source as a stream, the CRC running over every byte taken.
struct fit_stream {
    track_source *source = nullptr;
    char *buffer = nullptr;
    std::size_t at = 0, end = 0; // the bytes of buffer not yet taken
    std::uint64_t offset = 0;    // of buffer[at] in the stream
    std::uint16_t crc = 0;
    std::string read_error;
};

// What a field of a definition is for; bytes of fields not read are one skip.
enum class use : std::uint8_t {
    skip,
    timestamp,
    lat,
    lon,
    altitude,
    speed,
    enhanced_altitude,
    enhanced_speed
};
struct field_step {
    use what;
    std::uint32_t size;
};

struct definition {
    bool defined = false;
    bool big_endian = false;
    std::uint16_t global = 0;
    std::vector<field_step> steps;
};

// The fields of one data message, as read.
struct record_values {
    bool has_time = false, has_lat = false, has_lon = false;
    std::uint32_t time = 0;
    std::int32_t lat = 0, lon = 0;
    std::uint32_t altitude = 0xFFFF, enhanced_altitude = 0xFFFFFFFF;
    std::uint32_t speed = 0xFFFF, enhanced_speed = 0xFFFFFFFF;
};

struct fit_reader {
    fit_stream in;
    track_file *file = nullptr;
    definition types[local_types];
    std::uint64_t data_end = 0; // stream offset of the end of this file's messages
    bool has_time = false;      // a full timestamp seen in this file
    std::uint32_t last_time = 0;
};

// Refills the buffer; false at the end of the stream or on a read error.
bool refill(fit_stream &in) {
    const long n = next_piece(*in.source, in.buffer, in.source->room);
    if (n < 0)
        in.read_error = std::strerror(errno);
    if (n <= 0)
        return false;
    in.at = 0;
    in.end = static_cast<std::size_t>(n);
    return true;
}

// Takes n bytes into out (or past them, for a null out); false where the stream ends first.
bool take(fit_stream &in, unsigned char *out, std::uint64_t n) {
    while (n > 0) {
        if (in.at == in.end && !refill(in))
            return false;
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, in.end - in.at));
        const auto *p = reinterpret_cast<const unsigned char *>(in.buffer + in.at);
        std::uint16_t crc = in.crc;
        for (std::size_t i = 0; i < k; ++i)
            crc = static_cast<std::uint16_t>((crc >> 8) ^ crc16.v[(crc ^ p[i]) & 0xFF]);
        in.crc = crc;
        if (out) {
            std::memcpy(out, p, k);
            out += k;
        }
        in.at += k;
        in.offset += k;
        n -= k;
    }
    return true;
}

std::uint32_t value_of(const unsigned char *p, std::uint32_t size, bool big_endian) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < size; ++i)
        v |= std::uint32_t(p[i]) << (8 * (big_endian ? size - 1 - i : i));
    return v;
}

std::string at_byte(const std::string &what, std::uint64_t offset) {
    return what + " at byte " + std::to_string(offset);
}

// What a field of a definition is for, by its number and size: only the sizes of the
// profile's types are read.
use use_of(std::uint16_t global, std::uint8_t number, std::uint8_t size) {
    if (number == timestamp_field)
        return size == 4 ? use::timestamp : use::skip;
    if (global != record_message)
        return use::skip;
    switch (number) {
    case position_lat_field:
        return size == 4 ? use::lat : use::skip;
    case position_long_field:
        return size == 4 ? use::lon : use::skip;
    case altitude_field:
        return size == 2 ? use::altitude : use::skip;
    case speed_field:
        return size == 2 ? use::speed : use::skip;
    case enhanced_altitude_field:
        return size == 4 ? use::enhanced_altitude : use::skip;
    case enhanced_speed_field:
        return size == 4 ? use::enhanced_speed : use::skip;
    default:
        return use::skip;
    }
}

void add_step(definition &d, use what, std::uint32_t size) {
    if (what == use::skip && !d.steps.empty() && d.steps.back().what == use::skip)
        d.steps.back().size += size;
    else if (what != use::skip || size > 0)
        d.steps.push_back({what, size});
}

// Takes n bytes of a message that began at start, within the file's messages.
bool take_in_message(fit_reader &r, unsigned char *out, std::uint64_t n, std::uint64_t start,
                     std::string &reason) {
    if (n > r.data_end - r.in.offset || !take(r.in, out, n)) {
        reason = r.in.read_error.empty() ? at_byte("truncated message", start) : r.in.read_error;
        return false;
    }
    return true;
}

// A definition message: reserved, architecture (1: big-endian), global number, field count,
// then 3 bytes a field (number, size, base type); with developer fields, their count and 3
// bytes each (number, size, index).
std::string read_definition(fit_reader &r, std::uint8_t header, std::uint64_t start) {
    std::string reason;
    unsigned char fixed[5];
    if (!take_in_message(r, fixed, 5, start, reason))
        return reason;
    definition d;
    d.big_endian = fixed[1] == 1;
    d.global = static_cast<std::uint16_t>(value_of(fixed + 2, 2, d.big_endian));
    unsigned char field[3];
    for (int i = 0; i < fixed[4]; ++i) {
        if (!take_in_message(r, field, 3, start, reason))
            return reason;
        add_step(d, use_of(d.global, field[0], field[1]), field[1]);
    }
    if (header & developer_flag) {
        unsigned char count;
        if (!take_in_message(r, &count, 1, start, reason))
            return reason;
        for (int i = 0; i < count; ++i) {
            if (!take_in_message(r, field, 3, start, reason))
                return reason;
            add_step(d, use::skip, field[1]);
        }
    }
    d.defined = true;
    r.types[header & 0x0F] = std::move(d);
    return "";
}

void set_value(record_values &v, use what, std::uint32_t x) {
    switch (what) {
    case use::timestamp:
        v.has_time = x != 0xFFFFFFFF;
        v.time = x;
        break;
    case use::lat:
        v.has_lat = x != 0x7FFFFFFF;
        v.lat = static_cast<std::int32_t>(x);
        break;
    case use::lon:
        v.has_lon = x != 0x7FFFFFFF;
        v.lon = static_cast<std::int32_t>(x);
        break;
    case use::altitude:
        v.altitude = x;
        break;
    case use::speed:
        v.speed = x;
        break;
    case use::enhanced_altitude:
        v.enhanced_altitude = x;
        break;
    case use::enhanced_speed:
        v.enhanced_speed = x;
        break;
    case use::skip:
        break;
    }
}

// Semicircles (2^31 to 180 degrees) into ten-millionths of a degree, half away from zero.
std::int64_t e7_of(std::int32_t semicircles) {
    const std::int64_t s = semicircles;
    const std::int64_t magnitude = ((s < 0 ? -s : s) * 1800000000 + (std::int64_t(1) << 30)) >> 31;
    return s < 0 ? -magnitude : magnitude;
}

// Altitude (m * 5 + 500) into millimetres; no_altitude where invalid or past 100 km.
std::int32_t altitude_of(const record_values &v) {
    std::int64_t raw = -1;
    if (v.enhanced_altitude != 0xFFFFFFFF)
        raw = v.enhanced_altitude;
    else if (v.altitude != 0xFFFF)
        raw = v.altitude;
    const std::int64_t mm = raw * 200 - 500000;
    return raw < 0 || mm > altitude_limit_mm ? no_altitude : static_cast<std::int32_t>(mm);
}

fix_extras extras_of(const record_values &v) {
    fix_extras x;
    if (v.enhanced_speed != 0xFFFFFFFF && v.enhanced_speed <= 0x7FFFFFFF)
        x.speed_mm_s = static_cast<std::int32_t>(v.enhanced_speed);
    else if (v.speed != 0xFFFF)
        x.speed_mm_s = static_cast<std::int32_t>(v.speed);
    return x;
}

// A record with a time since the epoch and a position on the globe is a point.
void add_record(fit_reader &r, const record_values &v) {
    const std::int64_t lat = e7_of(v.lat), lon = e7_of(v.lon);
    if (!v.has_time || v.time < system_time_below || !v.has_lat || !v.has_lon || lat < -900000000 ||
        lat > 900000000) {
        ++r.file->report.dropped;
        return;
    }
    add_point(*r.file, fit_epoch_ms + std::int64_t(v.time) * 1000, static_cast<std::int32_t>(lat),
              static_cast<std::int32_t>(lon), altitude_of(v), "", extras_of(v));
}

// The time of a message: its timestamp field, which the compressed timestamps that follow
// count from, or the last full time plus the header's 5-bit seconds, rolled over past 31.
void settle_time(fit_reader &r, record_values &v, bool compressed, std::uint8_t seconds) {
    if (v.has_time && v.time != 0xFFFFFFFF) {
        r.has_time = true;
        r.last_time = v.time;
    } else if (compressed && r.has_time) {
        r.last_time += (seconds - r.last_time) & 0x1F;
        v.has_time = true;
        v.time = r.last_time;
    }
}

std::string read_data(fit_reader &r, std::uint8_t header, std::uint64_t start) {
    const bool compressed = header & compressed_header;
    const int local = compressed ? (header >> 5) & 0x03 : header & 0x0F;
    const definition &d = r.types[local];
    if (!d.defined)
        return "message at byte " + std::to_string(start) + " of local type " +
               std::to_string(local) + ", which has no definition";
    record_values v;
    std::string reason;
    unsigned char bytes[4];
    for (const field_step &step : d.steps) {
        if (!take_in_message(r, step.what == use::skip ? nullptr : bytes, step.size, start, reason))
            return reason;
        if (step.what != use::skip)
            set_value(v, step.what, value_of(bytes, step.size, d.big_endian));
    }
    settle_time(r, v, compressed, header & 0x1F);
    if (d.global == record_message)
        add_record(r, v);
    return "";
}

// One file's header, read from start; sets the end of its messages.
std::string read_header(fit_reader &r, std::uint64_t start) {
    r.in.crc = 0;
    unsigned char h[14];
    if (!take(r.in, h, 12))
        return r.in.read_error.empty() ? at_byte("not a FIT file: a header cut short", start)
                                       : r.in.read_error;
    if ((h[0] != 12 && h[0] != 14) || std::memcmp(h + 8, ".FIT", 4) != 0)
        return at_byte("not a FIT file header", start);
    if (h[1] >> 4 > 2)
        return at_byte("FIT protocol version " + std::to_string(h[1] >> 4) + " is not known",
                       start);
    const std::uint16_t header_crc = r.in.crc;
    if (h[0] == 14) {
        if (!take(r.in, h + 12, 2))
            return r.in.read_error.empty() ? at_byte("not a FIT file: a header cut short", start)
                                           : r.in.read_error;
        const auto stored = static_cast<std::uint16_t>(value_of(h + 12, 2, false));
        if (stored != 0 && stored != header_crc)
            return at_byte("bad FIT header CRC", start);
    }
    r.data_end = r.in.offset + value_of(h + 4, 4, false);
    return "";
}

// One file of the stream, from its header to its CRC.
std::string read_file(fit_reader &r) {
    const std::uint64_t start = r.in.offset;
    if (std::string reason = read_header(r, start); !reason.empty())
        return reason;
    for (definition &d : r.types)
        d = definition{};
    r.has_time = false;
    start_segment(*r.file);
    while (r.in.offset < r.data_end) {
        const std::uint64_t message = r.in.offset;
        unsigned char header;
        std::string reason;
        if (!take_in_message(r, &header, 1, message, reason))
            return reason;
        reason = (header & (compressed_header | definition_header)) == definition_header
                     ? read_definition(r, header, message)
                     : read_data(r, header, message);
        if (!reason.empty())
            return reason;
    }
    const std::uint16_t crc = r.in.crc;
    unsigned char stored[2];
    if (!take(r.in, stored, 2))
        return r.in.read_error.empty() ? at_byte("truncated FIT file: no CRC", r.data_end)
                                       : r.in.read_error;
    if (value_of(stored, 2, false) != crc)
        return at_byte("bad FIT file CRC", r.data_end);
    return "";
}

} // namespace

bool looks_like_fit(const char *p, std::size_t n) {
    return n >= 12 && (p[0] == 12 || p[0] == 14) && std::memcmp(p + 8, ".FIT", 4) == 0;
}

std::string read_fit_track(track_source &source, char *buffer, long first, track_file &file) {
    fit_reader r;
    r.file = &file;
    r.in.source = &source;
    r.in.buffer = buffer;
    r.in.end = static_cast<std::size_t>(first);
    // Files chained one after another: each begins where the one before ends.
    do {
        if (std::string reason = read_file(r); !reason.empty())
            return reason;
    } while (r.in.at < r.in.end || refill(r.in));
    return r.in.read_error;
}
