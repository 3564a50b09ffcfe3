// The text of a sidecar before Exempi reads it: its encoding, its byte-order mark and
// packet wrapper, which the updated sidecar keeps, and whether it is XML that Exempi reads
// whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct sidecar_text {
    std::uint32_t encoding = 0; // as xmp_serialize takes it (XMP_SERIAL_ENCODEUTF8 ...)
    // What goes in front of Exempi's text: the byte-order mark and the XML declaration,
    // where the text has them, in its encoding.
    std::string prolog;
    bool wrapper = false; // an <?xpacket?> processing instruction
    // Why Exempi would not read it whole, said of the sidecar ("does not parse: line 3:
    // mismatched tag"); empty when it would.
    std::string error;
};

// Reads the text through expat: it must be well-formed XML (UTF-8 or UTF-16) without a
// document type declaration, whose one rdf:RDF element lies inside an x:xmpmeta element
// (Exempi reads only the RDF inside one, and would drop the rest). At most
// max_sidecar_size bytes.
[[nodiscard]] sidecar_text check_sidecar_text(std::string_view bytes);
