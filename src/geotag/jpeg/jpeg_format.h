// The JPEG and Exif constants, the big-endian fields of the JPEG structure, and the
// error text of a failed system call, shared by the reader, the block and the writer.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

constexpr int marker_soi = 0xD8;
constexpr int marker_sos = 0xDA;
constexpr int marker_app0 = 0xE0;
constexpr int marker_app1 = 0xE1;

// The identifier that opens an Exif APP1 payload.
constexpr unsigned char exif_id[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::size_t exif_id_size = sizeof exif_id;
// The identifiers of the main XMP packet and of extended XMP, in front of the packet.
constexpr unsigned char xmp_id[29] = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.',
                                      'a', 'd', 'o', 'b', 'e', '.', 'c', 'o', 'm', '/',
                                      'x', 'a', 'p', '/', '1', '.', '0', '/', 0};
constexpr unsigned char xmp_extension_id[35] = {
    'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e', '.', 'c', 'o',
    'm', '/', 'x', 'm', 'p', '/', 'e', 'x', 't', 'e', 'n', 's', 'i', 'o', 'n', '/', 0};
// The largest payload of one segment: its length field counts itself.
constexpr std::size_t max_segment_payload = 0xFFFFu - 2;

[[nodiscard]] inline unsigned be16(const unsigned char *p) {
    return static_cast<unsigned>(p[0] << 8 | p[1]);
}
inline void put_be16(unsigned char *p, unsigned v) {
    p[0] = static_cast<unsigned char>(v >> 8 & 0xFF);
    p[1] = static_cast<unsigned char>(v & 0xFF);
}

// "what: " and the text of errno.
