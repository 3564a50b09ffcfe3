// Fuzzes the FIT reader three ways on each input. The bytes themselves, where they begin as
// a FIT file, and the bytes as the messages of a file with a right header and CRC (so that
// a mutation reaches past the CRC check): read whole and in small pieces, both must give the
// same reason and points, each in range. And a file built from the bytes by the format
// (records of a position, time step, altitude and speed, under full or compressed
// timestamps, either byte order, developer fields, one file or two chained) must read back
// as exactly the points it was built from.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fit_fixtures.h"
#include "fuzz_support.h"
#include "track/track.h"
#include "track/track_readers.h"
#include "track_support.h"

namespace {

void check_points(const track &t) {
    for (const track_point &p : t.points) {
        FUZZ_CHECK(p.lat >= -900000000 && p.lat <= 900000000);
        FUZZ_CHECK(p.lon >= -1800000000 && p.lon <= 1800000000);
        FUZZ_CHECK(p.altitude_mm == no_altitude ||
                   (p.altitude_mm >= -500000 && p.altitude_mm <= 100000000));
        FUZZ_CHECK(segment_of(t, p) < t.segment_labels.size());
    }
}

// Whole and in pieces: the same reason, points and count dropped.
read_result read_both_ways(const bytes &b, std::size_t piece) {
    read_result whole = read_whole_and_in_pieces(b.data(), b.size(), piece);
    check_points(whole.t);
    return whole;
}

struct expected_point {
    std::int64_t time_ms;
    std::int32_t lat, lon, altitude_mm, speed_mm_s;
};

// Semicircles into ten-millionths, half away from zero, in long double (exact here).
std::int32_t e7_of(std::int32_t s) {
    return static_cast<std::int32_t>(
        std::llroundl(static_cast<long double>(s) * 1800000000.0L / 2147483648.0L));
}

// Files of records, and the points they must read back as.
struct built_files {
    bytes file;
    std::size_t files = 1;
    std::vector<expected_point> expected;
};

// The first byte: bit 0 big-endian, bit 1 a 12-byte header, bit 2 developer fields, bit 3
// the records split into two files, bit 4 the altitude as enhanced_altitude. Then 13 bytes a
// record: latitude (4), longitude (4), the time step (bits 0-4, 0 as 1), bit 5 a
// compressed-timestamp header (local type 2, defined without a timestamp), bit 6 an invalid
// latitude; altitude (2) and speed (2).
built_files build(taker &in) {
    const auto flags = static_cast<unsigned>(in.take(1));
    const bool big = flags & 1, enhanced = flags & 16;
    const std::size_t count = std::min<std::size_t>(in.n / 13, 200);
    std::vector<fit_field> fields = {{fit_timestamp, 4, fit_uint32},
                                     {fit_lat, 4, fit_sint32},
                                     {fit_lon, 4, fit_sint32},
                                     enhanced ? fit_field{fit_enhanced_altitude, 4, fit_uint32}
                                              : fit_field{fit_altitude, 2, fit_uint16},
                                     {fit_speed, 2, fit_uint16}};
    const std::vector<fit_field> untimed(fields.begin() + 1, fields.end());
    const std::vector<std::uint8_t> developer =
        flags & 4 ? std::vector<std::uint8_t>{1, 7} : std::vector<std::uint8_t>{};
    built_files b;
    std::vector<fit_messages> files(flags & 8 ? 2 : 1);
    std::uint32_t time = fit_time(1717236000) + static_cast<std::uint32_t>(in.take(2));
    for (std::size_t i = 0; i < count; ++i) {
        fit_messages &m = files[i * files.size() / count];
        const bool first = m.data.empty();
        if (first) {
            fit_define(m, 1, fit_record, fields, big, developer);
            fit_define(m, 2, fit_record, untimed, !big);
        }
        const auto lat = static_cast<std::int32_t>(
            static_cast<std::int64_t>(in.take(4) % 0x80000001u) - 0x40000000);
        const auto lon = static_cast<std::uint32_t>(in.take(4));
        const auto step = static_cast<unsigned>(in.take(1));
        const auto altitude = in.take(2), speed = in.take(2);
        time += (step & 31) == 0 ? 1 : step & 31;
        const bool compressed = !first && (step & 32), bad_lat = step & 64;
        const std::uint64_t lat_value = bad_lat ? 0x7FFFFFFF : static_cast<std::uint32_t>(lat);
        if (compressed)
            fit_data(m, 2, {lat_value, lon, altitude, speed}, static_cast<int>(time & 31));
        else
            fit_data(m, 1, {time, lat_value, lon, altitude, speed});
        if (bad_lat || lon == 0x7FFFFFFF)
            continue;
        const bool no_altitude_value = altitude == (enhanced ? 0xFFFFFFFFu : 0xFFFFu);
        b.expected.push_back(
            {std::int64_t(time) * 1000 + 631065600000, e7_of(lat),
             e7_of(static_cast<std::int32_t>(lon)),
             no_altitude_value ? no_altitude : static_cast<std::int32_t>(altitude) * 200 - 500000,
             speed == 0xFFFF ? -1 : static_cast<std::int32_t>(speed)});
    }
    for (const fit_messages &m : files) {
        const bytes f = fit_file(m.data, flags & 2 ? 12 : 14);
        b.file.insert(b.file.end(), f.begin(), f.end());
    }
    b.files = files.size();
    return b;
}

// Files built from the input read back as built, the speeds as the reader gives them
// through its extras.
void check_built(const std::uint8_t *data, std::size_t size) {
    taker in{data, size};
    const built_files b = build(in);
    const read_result r = read_both_ways(b.file, 1 + size % 29);
    if (b.expected.empty()) {
        FUZZ_CHECK(r.reason.rfind("no point with a time", 0) == 0);
        return;
    }
    FUZZ_CHECK(r.reason.empty());
    FUZZ_CHECK(r.t.points.size() == b.expected.size());
    FUZZ_CHECK(r.t.segment_labels.size() <= b.files);
    for (std::size_t i = 0; i < b.expected.size(); ++i) {
        const track_point &p = r.t.points[i];
        const expected_point &e = b.expected[i];
        FUZZ_CHECK(p.time_ms == e.time_ms && p.lat == e.lat && p.lon == e.lon &&
                   p.altitude_mm == e.altitude_mm);
        // The track keeps a speed up to 1000 km/s beside the point.
        const point_extras *x = extras_of(r.t, p);
        const std::int32_t kept = e.speed_mm_s <= 1000000000 ? e.speed_mm_s : -1;
        FUZZ_CHECK((x ? x->speed_mm_s : -1) == kept);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::size_t piece = 1 + (size > 0 ? data[size - 1] % 37 : 0);
    const bytes raw(data, data + size);
    if (looks_like_fit(reinterpret_cast<const char *>(data), size))
        read_both_ways(raw, piece);
    read_both_ways(fit_file(raw), piece);
    check_built(data, size);
    return 0;
}
