// The texts of a photo's EXIF data that say when it was taken, as libexif holds them.
#pragma once

#include <string>

#include <libexif/exif-data.h>

// One of the three clocks of EXIF: a date and time ("YYYY:MM:DD HH:MM:SS"), its fraction
// of a second ("250") and its offset from UTC ("+02:00"); each empty where absent.
struct clock_texts {
    std::string date_time, sub_sec, offset;
};
// DateTimeOriginal, DateTimeDigitized and IFD0's DateTime, each with its SubSecTime and
// OffsetTime entries of the Exif IFD.
struct photo_clock_texts {
    clock_texts original, digitized, modified;
};

// The texts of the loaded document: the bytes of each ASCII entry up to its first NUL.
[[nodiscard]] photo_clock_texts read_photo_clock(ExifData *doc);
