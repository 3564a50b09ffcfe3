// The readers of each track format and the tests of a first piece that tell them apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "track_file.h"

// The readers, given the file's first piece (already read into buffer, of source.room).
[[nodiscard]] std::string read_xml_track(track_source &source, char *buffer, long first,
                                         track_file &file);
[[nodiscard]] std::string read_nmea_track(track_source &source, char *buffer, long first,
                                          track_file &file);
[[nodiscard]] std::string read_igc_track(track_source &source, char *buffer, long first,
                                         track_file &file);
[[nodiscard]] std::string read_csv_track(track_source &source, char *buffer, long first,
                                         track_file &file);
[[nodiscard]] std::string read_fit_track(track_source &source, char *buffer, long first,
                                         track_file &file);
[[nodiscard]] std::string read_json_track(track_source &source, char *buffer, long first,
                                          track_file &file);
// Whether a first piece looks like FIT: a header of 12 or 14 bytes with ".FIT" at bytes 8 to 11.
[[nodiscard]] bool looks_like_fit(const char *p, std::size_t n);
// Whether a first piece looks like JSON: "{" or "[" first, after a UTF-8 byte order mark and
// blanks.
[[nodiscard]] bool looks_like_json(const char *p, std::size_t n);
// The lines that tell a text format (track.cpp reads the first piece's lines in order, and
// the first of these decides): a first line that is a CSV header naming a time, a latitude
// and a longitude column (see track_csv.cpp), separated by commas, semicolons or tabs; an
// NMEA sentence that the reader reads ("$GPRMC,", "$GNGGA,", "$GPGLL,"); an IGC date header
// ("HFDTE"). A line's first bytes are enough for the last two.
[[nodiscard]] bool is_csv_header(const char *p, std::size_t n);
[[nodiscard]] bool is_nmea_line(const char *p, std::size_t n);
[[nodiscard]] bool is_igc_line(const char *p, std::size_t n);
