// Exempi, the XMP toolkit that reads and writes sidecars: started once for the process, and
// owners of its documents, strings and iterators.
#pragma once

#include <memory>
#include <type_traits>

#include <exempi/xmp.h>

// Starts the toolkit the first time it is called, from any thread, and ends it at exit;
// false when it cannot start. After the start the toolkit may be used by several threads
// at once, each with documents of its own (it locks each document, and its table of
// namespaces, itself).
[[nodiscard]] bool start_xmp_toolkit();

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
