// The position in an XMP packet, brought in step with the new EXIF GPS entries, in place.
//
// An XMP packet (the payload of an APP1 segment behind "http://ns.adobe.com/xap/1.0/\0"):
//
//   <?xpacket begin="..." id="W5M0MpCehiHzreSzNTczkc9d"?>
//   <x:xmpmeta xmlns:x="adobe:ns:meta/">
//    <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
//     <rdf:Description xmlns:exif="http://ns.adobe.com/exif/1.0/"
//        exif:GPSLatitude="47,37.23N">              properties as attributes...
//      <exif:GPSLongitude>8,7.407402E</exif:GPSLongitude>      ...or as elements
//     </rdf:Description>
//    </rdf:RDF>
//   </x:xmpmeta>
//   (white space: the padding that lets the packet change in place)
//   <?xpacket end="w"?>
//
// The GPS coordinates are "DDD,MM.mmmmmmH": whole degrees, minutes with decimals, and the
// hemisphere letter. Only the values change; the packet keeps its length by giving or
// taking white space of the padding in front of "<?xpacket end=".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "geotag/base/position.h"

// The values that the EXIF GPS entries hold, in XMP's forms. Those of the fix are empty
// where none is written: the packet's property of the old fix is then removed.
struct xmp_position {
    std::string latitude, longitude;         // "47,37.23N"
    std::string latitude_ref, longitude_ref; // "N", "E"
    std::string altitude, altitude_ref;      // "20/1", "0"; set where they are there
    std::string time_stamp;                  // "2024-06-01T10:00:07.25Z"; set where there
    std::string speed, speed_ref;            // "9/5" (km/h), "K"; set or added
    std::string track, track_ref;            // "4501/100" (degrees true), "T"; set or added
    std::string dop;                         // "3/2"; set or added
    bool remove_all = false; // no position: every property removed (a WGS-84 datum too)
};
[[nodiscard]] xmp_position xmp_position_of(latlon point, const altitude &height,
                                           unsigned altitude_ref);
// A UTC time in XMP's date form, the milliseconds where there are any.
[[nodiscard]] std::string xmp_time_stamp(std::int64_t time_ms);

// The degrees in XMP's coordinate form, the hemisphere from the sign.
[[nodiscard]] std::string xmp_coordinate(std::int64_t ten_millionths, char positive, char negative);

struct xmp_edit {
    bool has_position = false;       // the packet names GPSLatitude or GPSLongitude
    std::vector<unsigned char> text; // the packet with the new values, of the same length
    std::string reason;              // why it holds a position but cannot be edited exactly
};

// The packet with the top-level exif:GPSLatitude and exif:GPSLongitude of one
// rdf:Description set to the position, the altitude, the references and the time set
// where they are present, the speed, course and DOP set or added beside the longitude,
// and the old fix's other properties removed (but a GPSMapDatum of WGS-84 and the
// GPSVersionID); names are matched by namespace, as an XML reader resolves them. Without
// a position, nothing is done (has_position false). A packet that mentions one but is not
// namespace-well-formed XML, or has a document type declaration, is left with a reason, as
// is one whose edit would not read back as intended. With remove_all, every property of
// the table goes, the position's too.
[[nodiscard]] xmp_edit edit_xmp_position(const std::vector<unsigned char> &packet,
                                         const xmp_position &position);
