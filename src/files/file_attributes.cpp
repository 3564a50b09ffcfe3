// Owner, attributes, access list and mode copied from one open file to another.
#include "file_attributes.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"

namespace {

// The first error that libattr or libacl reports, as a line of its own words.
struct copy_errors {
    error_context ctx;
    std::string first;
};

void note_error(error_context *ctx, const char *format, ...) {
    auto *errors = reinterpret_cast<copy_errors *>(ctx);
    if (!errors->first.empty())
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    errors->first = text;
}

const char *as_is(error_context *, const char *name) { return name; }
void nothing_to_free(error_context *, const char *) {}

// Attributes that the permissions carry (the access lists), that libattr's configuration
// skips, and the security labels are not copied as attributes.
int worth_copying(const char *name, error_context *ctx) {
    return std::strncmp(name, "security.", 9) != 0 && attr_copy_check_permissions(name, ctx);
}

} // namespace

std::string take_owner_and_mode(int from, int to, uid_t uid, gid_t gid, unsigned permissions,
                                const std::string &whose, const char *mode_words) {
    if (fchown(to, uid, gid) != 0)
        (void)!fchown(to, static_cast<uid_t>(-1), gid); // the group alone, where that is ours
    copy_errors errors{{note_error, as_is, nothing_to_free}, {}};
    if (attr_copy_fd(nullptr, from, nullptr, to, worth_copying, &errors.ctx) != 0 &&
        errno != ENOTSUP)
        return "cannot keep " + whose + "'s attributes: " +
               (errors.first.empty() ? std::string(std::strerror(errno)) : errors.first);
    errors.first.clear();
    if (perm_copy_fd(nullptr, from, nullptr, to, &errors.ctx) != 0)
        return "cannot keep " + whose + "'s access list: " +
               (errors.first.empty() ? std::string(std::strerror(errno)) : errors.first);
    if (fchmod(to, permissions) != 0)
        return system_error(mode_words);
    return {};
}
