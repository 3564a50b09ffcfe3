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
#include <string>
#include <vector>

#include "geotag/base/position.h"

// The values that the EXIF GPS entries hold, in XMP's forms.
struct xmp_position {
    std::string latitude, longitude;         // "47,37.23N"
    std::string latitude_ref, longitude_ref; // "N", "E"
    std::string altitude, altitude_ref;      // "20/1", "0"; empty: left as they are
};
[[nodiscard]] xmp_position xmp_position_of(latlon point, const altitude &height,
                                           unsigned altitude_ref);

// The degrees in XMP's coordinate form, the hemisphere from the sign.
[[nodiscard]] std::string xmp_coordinate(std::int64_t ten_millionths, char positive, char negative);

struct xmp_edit {
    bool has_position = false;       // the packet names GPSLatitude or GPSLongitude
    std::vector<unsigned char> text; // the packet with the new values, of the same length
    std::string reason;              // why it holds a position but cannot be edited exactly
};

// The packet with the top-level exif:GPSLatitude and exif:GPSLongitude of one
// rdf:Description set to the position, and the altitude and the references set where
// they are present; names are matched by namespace, as an XML reader resolves them.
// Without a position, nothing is done (has_position false). A packet that mentions one
// but is not namespace-well-formed XML, or has a document type declaration, is left
// with a reason.
[[nodiscard]] xmp_edit edit_xmp_position(const std::vector<unsigned char> &packet,
                                         const xmp_position &position);
