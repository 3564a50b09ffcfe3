// Reading the TIFF structure of an Exif payload by hand: the header, IFDs and the IFD
// pointers between them, in the payload's own byte order.
//
// Exif payload (offsets from the TIFF header, which starts behind "Exif\0\0"):
//
//   offset   width    content
//   0        2        "II" (Intel, little-endian) or "MM" (Motorola, big-endian)
//   2        2        42
//   4        4        the offset of IFD0
//
// An IFD: a 2-byte entry count n, n entries of 12 bytes (tag, type, count, and the value
// itself when it fits into 4 bytes, else its offset), then the 4-byte offset of the next
// IFD (0 for none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <libexif/exif-byte-order.h>

constexpr std::uint16_t tag_exif_ifd = 0x8769;
constexpr std::uint16_t tag_gps_ifd = 0x8825;
constexpr std::uint16_t tag_interop_ifd = 0xA005;
constexpr std::uint16_t tag_sub_ifds = 0x014A;
constexpr std::uint16_t type_long = 4;
constexpr std::uint16_t type_ifd = 13;

struct ifd_entry {
    std::uint16_t tag, type;
    std::uint32_t count, value; // value: the inline bytes read as one LONG
    std::size_t at;             // offset of the entry in the TIFF data
};

struct ifd {
    bool ok = false;
    std::size_t at = 0;
    std::vector<ifd_entry> entries;
    std::uint32_t next = 0;
    std::size_t next_at = 0; // offset of the next-IFD offset
};

// The TIFF data of an Exif payload, read in its own byte order.
struct tiff {
    const unsigned char *data = nullptr;
    std::size_t size = 0;
    ExifByteOrder order = EXIF_BYTE_ORDER_MOTOROLA;
    [[nodiscard]] std::uint16_t u16(std::size_t at) const;
    [[nodiscard]] std::uint32_t u32(std::size_t at) const;
};

// The IFD at the offset, when its count, entries and next-IFD offset lie within the data.
[[nodiscard]] ifd read_ifd(const tiff &t, std::uint64_t at);

// The header and IFD0 of the payload; false when they are damaged.
[[nodiscard]] bool read_header(const std::vector<unsigned char> &payload, tiff &t, ifd &ifd0);

[[nodiscard]] const ifd_entry *find(const ifd &d, std::uint16_t tag);

// The offset an entry points at when it is one LONG or IFD value; 0 otherwise.
[[nodiscard]] std::uint32_t pointer_of(const ifd_entry *e);

// An IFD pointer of the source other than GPSInfo, and where its 4 bytes lie.
struct ifd_pointer {
    std::uint32_t value;
    std::size_t at;
};
// IFD0's Exif, Interoperability and SubIFDs pointers and its next IFD (IFD1), the Exif
// IFD's Interoperability pointer and IFD1's next IFD, where present.
[[nodiscard]] std::vector<ifd_pointer> sub_ifd_pointers(const tiff &t, const ifd &ifd0);

// The TIFF structure of a payload, read once by the editor and handed on to the block
// maker. It points into the payload, which must outlive it.
struct tiff_layout {
    bool ok = false; // the header and IFD0 were read
    tiff t;
    ifd ifd0;
    std::vector<ifd_pointer> pointers; // sub_ifd_pointers
    std::vector<ifd> others;           // the IFDs those pointers lead to, where they read
    bool gps_foreign = false;          // GPSInfo points at no GPS IFD of its own
    ifd gps;                           // the GPS IFD, where GPSInfo points at one that reads
};
[[nodiscard]] tiff_layout read_layout(const std::vector<unsigned char> &payload);
tiff_layout read_layout(std::vector<unsigned char> &&payload) = delete; // would point at nothing
