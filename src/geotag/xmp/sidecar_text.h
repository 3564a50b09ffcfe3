// The text of a sidecar before Exempi reads it: whether it is XML that Exempi reads whole,
// and its packet wrapper and XML declaration, which the updated sidecar keeps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The most namespaces one sidecar may declare: a photo manager's declare a few dozen.
constexpr std::size_t max_sidecar_namespaces = 256;

struct sidecar_text {
    // The XML declaration, where the text has one, to write in front of Exempi's text: in
    // ASCII, its encoding (where it names one) UTF-8, as the sidecar is written.
    std::string declaration;
    bool wrapper = false;                // an <?xpacket?> processing instruction
    std::vector<std::string> namespaces; // the URIs it declares, each once
    // Why Exempi would not read it whole, said of the sidecar ("does not parse: line 3:
    // mismatched tag"); empty when it would.
    std::string error;
};

// Reads the text through expat: it must be well-formed XML in UTF-8 or UTF-16 without a
// document type declaration, whose one rdf:RDF element lies inside an x:xmpmeta element
// (Exempi reads only the RDF inside one, and would drop the rest), and that declares at
// most max_sidecar_namespaces namespaces. At most max_sidecar_size bytes.
[[nodiscard]] sidecar_text check_sidecar_text(std::string_view bytes);
