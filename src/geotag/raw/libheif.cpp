// libheif loaded on first use.
#include "libheif.h"

#include <cstdlib>
#include <mutex>

#include <dlfcn.h>

namespace {

// Shared by load, deinit_at_exit and libheif(). complete turns true only after each call below was
// found and init has run; until then the pointers in calls may be partly filled, and after a
// failed load why holds the reason.
struct loaded_libheif {
    void *library = nullptr;
    decltype(&heif_init) init = nullptr;
    decltype(&heif_deinit) deinit = nullptr;
    libheif_calls calls;
    bool complete = false;
    std::string why;
};

loaded_libheif the_libheif;

// libheif unregisters its codecs only at the heif_deinit of a heif_init; then the library
// goes, with what the loader holds for it. Registered after the library's load, this runs
// before the library's own destructors at exit.
void deinit_at_exit() {
    // The order matters: deinit is code inside the library, so it must run before dlclose unmaps
    // it. With complete cleared, a later libheif() returns null instead of pointers into the
    // unloaded library.
    the_libheif.deinit();
    the_libheif.complete = false;
    dlclose(the_libheif.library);
}

// F is deduced from the pointer passed in, so nothing checks that name and f belong together: a
// mismatched pair compiles and calls through the wrong signature.
template <typename F> bool find(void *library, const char *name, F &f) {
    f = reinterpret_cast<F>(dlsym(library, name));
    return f != nullptr;
}

void load(loaded_libheif &l) {
    // RTLD_NOW makes unresolved functions fail here, where why can report them, not at a later
    // call.
    l.library = dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!l.library) {
        // dlerror may return null, from which no std::string may be built.
        const char *e = dlerror();
        l.why = std::string("libheif cannot be loaded: ") + (e ? e : "unknown error");
        return;
    }
    libheif_calls &c = l.calls;
    if (!find(l.library, "heif_init", l.init) || !find(l.library, "heif_deinit", l.deinit) ||
        !find(l.library, "heif_context_alloc", c.context_alloc) ||
        !find(l.library, "heif_context_free", c.context_free) ||
        !find(l.library, "heif_context_read_from_reader", c.context_read_from_reader) ||
        !find(l.library, "heif_context_get_primary_image_handle",
              c.context_get_primary_image_handle) ||
        !find(l.library, "heif_image_handle_release", c.image_handle_release) ||
        !find(l.library, "heif_image_handle_get_list_of_metadata_block_IDs",
              c.image_handle_get_list_of_metadata_block_IDs) ||
        !find(l.library, "heif_image_handle_get_metadata_size", c.image_handle_get_metadata_size) ||
        !find(l.library, "heif_image_handle_get_metadata", c.image_handle_get_metadata)) {
        l.why = "libheif lacks a call this reader makes";
        return;
    }
    l.init(nullptr);
    l.complete = true;
    std::atexit(deinit_at_exit);
}

} // namespace

const libheif_calls *libheif(std::string &why) {
    static std::once_flag once;
    // A failed load counts as done too: later calls return null with the same why and don't try
    // again. Threads arriving during the load wait for it.
    std::call_once(once, [] { load(the_libheif); });
    why = the_libheif.why;
    return the_libheif.complete ? &the_libheif.calls : nullptr;
}
