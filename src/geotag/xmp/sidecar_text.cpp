// A sidecar's text checked with expat before Exempi reads it: Exempi silently drops RDF
// outside x:xmpmeta, and its reasons go to std::cerr, where expat's come back as text.
#include "sidecar_text.h"

#include <climits>
#include <memory>
#include <set>
#include <string_view>

#include <expat.h>

namespace {

using namespace std::string_view_literals;

// Expat gives names as "URI\1local". Expat refuses a URI that holds its separator, and a
// URI may hold a blank, which Exempi reads (and writes, for a control character); U+0001 is
// no character of XML 1.0.
constexpr char separator = '\1';
constexpr std::string_view meta_ns = "adobe:ns:meta/\1";
constexpr std::string_view rdf_element = "http://www.w3.org/1999/02/22-rdf-syntax-ns#\1RDF";

struct check {
    XML_Parser parser = nullptr;
    int meta_depth = 0; // x:xmpmeta (or the older x:xapmeta) elements open
    int rdf_count = 0;
    bool wrapper = false;
    std::string declaration; // rebuilt from its parts, in ASCII
    std::set<std::string> namespaces;
    std::string error;
};

void stop(check &c, const char *reason) {
    if (c.error.empty())
        c.error = reason;
    XML_StopParser(c.parser, XML_FALSE);
}

bool is_meta(std::string_view name) {
    return name.substr(0, meta_ns.size()) == meta_ns &&
           (name.substr(meta_ns.size()) == "xmpmeta" || name.substr(meta_ns.size()) == "xapmeta");
}

void XMLCALL on_start(void *data, const XML_Char *name, const XML_Char **) {
    check &c = *static_cast<check *>(data);
    if (is_meta(name))
        ++c.meta_depth;
    if (std::string_view(name) != rdf_element)
        return;
    if (c.meta_depth == 0)
        stop(c, "holds its rdf:RDF outside an x:xmpmeta element");
    else if (++c.rdf_count > 1)
        stop(c, "holds more than one rdf:RDF element");
}

void XMLCALL on_end(void *data, const XML_Char *name) {
    check &c = *static_cast<check *>(data);
    if (is_meta(name))
        --c.meta_depth;
}

void XMLCALL on_instruction(void *data, const XML_Char *target, const XML_Char *) {
    if (std::string_view(target) == "xpacket")
        static_cast<check *>(data)->wrapper = true;
}

void XMLCALL on_namespace(void *data, const XML_Char *, const XML_Char *uri) {
    check &c = *static_cast<check *>(data);
    if (!uri)
        return; // the default namespace undeclared
    c.namespaces.insert(uri);
    static const std::string too_many =
        "declares more than " + std::to_string(max_sidecar_namespaces) + " namespaces";
    if (c.namespaces.size() > max_sidecar_namespaces)
        stop(c, too_many.c_str());
}

void XMLCALL on_doctype(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int) {
    stop(*static_cast<check *>(data), "has a document type declaration");
}

// Whether the encoding's name is UTF-8 or UTF-16, the encodings that expat and Exempi read.
bool is_unicode(std::string_view name) {
    std::string upper;
    for (char ch : name)
        upper += ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    return upper == "UTF-8" || upper == "UTF-16" || upper == "UTF-16LE" || upper == "UTF-16BE";
}

// Expat gives the declaration's parts, decoded; it is written again as the text had it,
// but in UTF-8.
void XMLCALL on_declaration(void *data, const XML_Char *version, const XML_Char *encoding,
                            int standalone) {
    check &c = *static_cast<check *>(data);
    if (!version)
        return; // a text declaration, of an external entity
    if (encoding && !is_unicode(encoding)) {
        stop(c, "declares an encoding other than UTF-8 and UTF-16, which is not read");
        return;
    }
    c.declaration = std::string("<?xml version=\"") + version + "\"";
    if (encoding)
        c.declaration += " encoding=\"UTF-8\"";
    if (standalone >= 0)
        c.declaration += standalone ? " standalone=\"yes\"" : " standalone=\"no\"";
    c.declaration += "?>\n";
}

void free_parser(XML_Parser p) {
    if (p)
        XML_ParserFree(p);
}

// UTF-32 (by its byte-order mark, or how "<" is written) is refused: expat does not read it.
bool is_utf32(std::string_view b) {
    auto starts = [&](std::string_view prefix) { return b.substr(0, prefix.size()) == prefix; };
    return starts("\xFF\xFE\0\0"sv) || starts("\0\0\xFE\xFF"sv) || starts("<\0\0\0"sv) ||
           starts("\0\0\0<"sv);
}

} // namespace

sidecar_text check_sidecar_text(std::string_view bytes) {
    sidecar_text t;
    if (bytes.size() > INT_MAX) {
        t.error = "is too large";
        return t;
    }
    if (is_utf32(bytes)) {
        t.error = "is in UTF-32, which is not read";
        return t;
    }
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(
        XML_ParserCreateNS(nullptr, separator), free_parser);
    if (!parser) {
        t.error = "cannot be read: out of memory";
        return t;
    }
    check c;
    c.parser = parser.get();
    XML_SetUserData(c.parser, &c);
    XML_SetElementHandler(c.parser, on_start, on_end);
    XML_SetProcessingInstructionHandler(c.parser, on_instruction);
    XML_SetStartDoctypeDeclHandler(c.parser, on_doctype);
    XML_SetXmlDeclHandler(c.parser, on_declaration);
    XML_SetStartNamespaceDeclHandler(c.parser, on_namespace);
    const XML_Status status =
        XML_Parse(c.parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE);
    t.wrapper = c.wrapper;
    t.declaration = c.declaration;
    t.namespaces.assign(c.namespaces.begin(), c.namespaces.end());
    if (!c.error.empty())
        t.error = c.error;
    else if (status != XML_STATUS_OK)
        t.error = "does not parse: line " + std::to_string(XML_GetCurrentLineNumber(c.parser)) +
                  ": " + XML_ErrorString(XML_GetErrorCode(c.parser));
    return t;
}
