// Exempi, the XMP toolkit that reads and writes sidecars: started once for the process, and
// owners of its documents, strings and iterators.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <exempi/xmp.h>

// Starts the toolkit the first time it is called, from any thread, and ends it at exit;
// false when it cannot start. After the start the toolkit may be used by several threads
// at once, each with documents of its own (it locks each document, and its table of
// namespaces, itself).
[[nodiscard]] bool start_xmp_toolkit();

// Exempi registers each namespace that a document declares for as long as it runs, and one
// more takes it longer the more it holds (8,000 of one prefix, one by one: 3.6 s). A
// process reads documents that declare at most max_xmp_namespaces of them in all.
constexpr std::size_t max_xmp_namespaces = 4096;
// Notes the namespace URIs of a document about to be read, from any thread; false (and none
// noted) when they would take the process past max_xmp_namespaces.
[[nodiscard]] bool admit_namespaces(const std::vector<std::string> &uris);

void free_xmp(XmpPtr x);
using xmp_ptr = std::unique_ptr<std::remove_pointer_t<XmpPtr>, void (*)(XmpPtr)>;
void free_xmp_string(XmpStringPtr s);
using xmp_string_ptr = std::unique_ptr<std::remove_pointer_t<XmpStringPtr>, void (*)(XmpStringPtr)>;
void free_xmp_iterator(XmpIteratorPtr i);
using xmp_iterator_ptr =
    std::unique_ptr<std::remove_pointer_t<XmpIteratorPtr>, void (*)(XmpIteratorPtr)>;

[[nodiscard]] inline xmp_string_ptr new_xmp_string() {
    return xmp_string_ptr(xmp_string_new(), free_xmp_string);
}
