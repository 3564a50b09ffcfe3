// A photo's XMP sidecar: found by its name beside the photo, read whole and parsed by
// Exempi, its old fix's exif:GPS properties removed and the new ones set, serialised in
// UTF-8 (with the packet wrapper where it had one, and a new one gets it, as exiftool writes
// sidecars, without padding), written into a temporary beside its place and renamed into
// place.
#include "sidecar.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <exempi/xmpconsts.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_attributes.h"
#include "files/files.h"
#include "files/output_file.h"
#include "gps_properties.h"
#include "sidecar_text.h"
#include "toolkit.h"

struct sidecar_document {
    xmp_ptr xmp{nullptr, free_xmp};
    unique_fd fd;            // the sidecar read, open; -1 for a new one
    struct stat status = {}; // as it was when it was read
    sidecar_text text;       // how it is written again
};

void free_sidecar_document(sidecar_document *d) { delete d; }

struct pending_sidecar {
    output_file file;
    std::string path;
    bool replace = false;
    struct stat read_status = {}; // the sidecar replaced, as it was read
    std::string create_text, write_text, exists_text;
};

void discard_sidecar(pending_sidecar *p) { delete p; }

namespace {

constexpr std::int64_t max_latitude = 900000000, max_longitude = 1800000000;

// The folder part of a path with its "/" ("" when it names none), and its last name.
void split_path(const std::string &path, std::string &folder, std::string &name) {
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name less its last extension; a name whose only dot leads it has none.
std::string base_of(const std::string &name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The first existing sidecar of the photo name in the folder, in the order looked for;
// empty when there is none.
std::string existing_sidecar(const std::string &folder, const std::string &name) {
    const std::string base = base_of(name);
    for (const std::string &stem : {name, base})
        for (const char *extension : {".xmp", ".XMP"}) {
            const std::string path = folder + stem + extension;
            struct stat st;
            if (lstat(path.c_str(), &st) == 0)
                return path;
        }
    return {};
}

std::string sidecar_of(const std::string &path) { return "its sidecar " + path; }

std::string too_large(const std::string &path) {
    return sidecar_of(path) + " is larger than " + std::to_string(max_sidecar_size >> 20) + " MiB";
}

// Reads the whole file, at most max_sidecar_size bytes, from the open descriptor.
[[nodiscard]] std::string read_all(int fd, const std::string &path, std::string &bytes) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return system_error(("cannot read " + sidecar_of(path)).c_str());
        if (n == 0)
            return {};
        if (bytes.size() + static_cast<std::size_t>(n) > max_sidecar_size)
            return too_large(path);
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

// Opens the sidecar and reads its bytes. One that is replaced must be the file itself,
// not a link to one; a FIFO must not block the open.
[[nodiscard]] std::string open_and_read(const std::string &path, bool replaced,
                                        sidecar_document &doc, std::string &bytes) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (replaced ? O_NOFOLLOW : 0);
    doc.fd = unique_fd(open(path.c_str(), flags));
    if (doc.fd.fd < 0 && errno == ELOOP)
        return sidecar_of(path) + " is a symbolic link, which is not replaced";
    if (doc.fd.fd < 0)
        return system_error(("cannot open " + sidecar_of(path)).c_str());
    if (fstat(doc.fd.fd, &doc.status) != 0)
        return system_error(("cannot read " + sidecar_of(path)).c_str());
    if (!S_ISREG(doc.status.st_mode))
        return sidecar_of(path) + " is not a regular file";
    if (static_cast<std::uint64_t>(doc.status.st_size) > max_sidecar_size)
        return too_large(path);
    return read_all(doc.fd.fd, path, bytes);
}

// The value of the simple exif: property, or false without one.
bool simple_property(XmpPtr x, const char *name, std::string &value) {
    xmp_string_ptr s = new_xmp_string();
    std::uint32_t bits = 0;
    if (!s || !xmp_get_property(x, NS_EXIF, name, s.get(), &bits))
        return false;
    value = xmp_string_cstr(s.get());
    return XMP_IS_PROP_SIMPLE(bits);
}

// Whether the document holds a position, and its value where both coordinates read.
void note_position(XmpPtr x, sidecar_reading &r) {
    r.holds_position =
        xmp_has_property(x, NS_EXIF, "GPSLatitude") && xmp_has_property(x, NS_EXIF, "GPSLongitude");
    std::string lat_text, lon_text;
    if (!r.holds_position || !simple_property(x, "GPSLatitude", lat_text) ||
        !simple_property(x, "GPSLongitude", lon_text))
        return;
    const auto lat = read_xmp_coordinate(lat_text, 'N', 'S', max_latitude);
    const auto lon = read_xmp_coordinate(lon_text, 'E', 'W', max_longitude);
    if (lat && lon)
        r.held = latlon{*lat, *lon};
}

// The read sidecar parsed into the reading's document; empty on success, else the reason.
[[nodiscard]] std::string parse_sidecar(const std::string &path, bool replaced,
                                        sidecar_reading &r) {
    sidecar_document &doc = *r.document;
    std::string bytes;
    if (std::string error = open_and_read(path, replaced, doc, bytes); !error.empty())
        return error;
    doc.text = check_sidecar_text(bytes);
    if (!doc.text.error.empty())
        return sidecar_of(path) + " " + doc.text.error;
    if (!admit_namespaces(doc.text.namespaces))
        return sidecar_of(path) + " declares namespaces past the " +
               std::to_string(max_xmp_namespaces) + " that a run reads";
    doc.xmp.reset(xmp_new_empty());
    if (!doc.xmp)
        return "out of memory";
    if (!xmp_parse(doc.xmp.get(), bytes.data(), bytes.size()))
        return sidecar_of(path) + " does not parse as XMP";
    note_position(doc.xmp.get(), r);
    return {};
}

// The names of the document's exif:GPS properties ("exif:GPSAltitude"), in its order.
std::vector<std::string> gps_names(XmpPtr x) {
    std::vector<std::string> names;
    xmp_iterator_ptr it(xmp_iterator_new(x, NS_EXIF, nullptr, XMP_ITER_JUSTCHILDREN),
                        free_xmp_iterator);
    xmp_string_ptr name = new_xmp_string();
    while (it && name && xmp_iterator_next(it.get(), nullptr, name.get(), nullptr, nullptr)) {
        const char *n = xmp_string_cstr(name.get());
        const char *colon = std::strchr(n, ':');
        if (colon && std::strncmp(colon + 1, "GPS", 3) == 0)
            names.emplace_back(n);
    }
    return names;
}

// Removes every exif:GPS property and sets the fix's, unless only removing; empty on
// success, else the reason.
[[nodiscard]] std::string edit_gps(XmpPtr x, const position_fix &fix, bool remove_only,
                                   prepared_sidecar &s) {
    s.removed = gps_names(x);
    for (const std::string &name : s.removed)
        if (!xmp_delete_property(x, NS_EXIF, name.c_str()))
            return "cannot remove " + name + " from " + sidecar_of(s.path);
    if (remove_only)
        return {};
    for (const xmp_property &p : gps_properties_of(fix)) {
        if (!xmp_set_property(x, NS_EXIF, p.name, p.value.c_str(), 0))
            return std::string("cannot set exif:") + p.name + " in " + sidecar_of(s.path);
        s.written.push_back(std::string("exif:") + p.name);
    }
    return {};
}

// The document's text as the sidecar is written, in UTF-8 (exiv2, and so darktable and
// digiKam, reads no UTF-16 sidecar): its XML declaration, then Exempi's serialisation,
// wrapped where it was, without padding (the packet serialised read-only gives the length;
// of that exact length, a writable packet has no padding).
[[nodiscard]] bool serialise(const sidecar_document &doc, std::string &out) {
    xmp_string_ptr s = new_xmp_string();
    if (!s)
        return false;
    if (!doc.text.wrapper) {
        if (!xmp_serialize(doc.xmp.get(), s.get(), XMP_SERIAL_OMITPACKETWRAPPER, 0))
            return false;
    } else {
        if (!xmp_serialize(doc.xmp.get(), s.get(), XMP_SERIAL_READONLYPACKET, 0))
            return false;
        const auto length = static_cast<std::uint32_t>(xmp_string_len(s.get()));
        if (!xmp_serialize(doc.xmp.get(), s.get(), XMP_SERIAL_EXACTPACKETLENGTH, length))
            return false;
    }
    out = doc.text.declaration;
    out.append(xmp_string_cstr(s.get()), xmp_string_len(s.get()));
    return true;
}

// Why the sidecar cannot be written at its place, checked without writing: one that is
// replaced and may not be written, a new one whose name is taken, or a folder where no
// file can be made. Empty when nothing is in the way.
std::string place_blocked(const std::string &path, bool replace) {
    struct stat st;
    if (replace && access(path.c_str(), W_OK) != 0)
        return system_error((sidecar_of(path) + " may not be written").c_str());
    if (!replace && lstat(path.c_str(), &st) == 0)
        return sidecar_of(path) + " exists already";
    const std::string dir = folder_of(path);
    if (stat(dir.c_str(), &st) != 0 && errno == ENOENT)
        return {}; // a folder that the run makes
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return system_error(("cannot create " + sidecar_of(path)).c_str());
    return {};
}

file_words words_of(const pending_sidecar &p) {
    return {p.create_text.c_str(), p.create_text.c_str(), p.write_text.c_str(), p.exists_text};
}

// The file that replaces a sidecar takes its owner and group where the user may give them,
// its extended attributes (its access control list among them), then all its permission
// bits. Empty on success, else the reason.
[[nodiscard]] std::string keep_owner_and_mode(int fd, const sidecar_document &doc) {
    return take_owner_and_mode(doc.fd.fd, fd, doc.status.st_uid, doc.status.st_gid,
                               doc.status.st_mode & 07777, "the sidecar",
                               "cannot keep the sidecar's mode");
}

// The owner and group of the file given to the new sidecar where the user may give them;
// else it stays the user's.
void take_owner(int fd, const struct stat &of) {
    if (fchown(fd, of.st_uid, of.st_gid) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), of.st_gid); // the group alone
}

// Writes the text whole into a new temporary beside the sidecar's place: one that replaces
// a sidecar as keep_owner_and_mode makes it, and synced, so that a crash leaves the old
// sidecar or the new one; a new one with the photo's owner where allowed and its read and
// write bits, less the umask. Empty on success, else the reason.
[[nodiscard]] std::string write_unplaced(const std::string &text, const sidecar_document &doc,
                                         const struct stat &photo, bool named, pending_sidecar &p) {
    const file_words words = words_of(p);
    const unsigned mode = p.replace ? 0600 : photo.st_mode & 0666;
    if (std::string error = create_output(p.path, mode, p.file, words, named); !error.empty())
        return error;
    if (p.replace) {
        if (std::string error = keep_owner_and_mode(p.file.fd.fd, doc); !error.empty())
            return error;
    } else {
        take_owner(p.file.fd.fd, photo);
    }
    if (!write_all(p.file.fd.fd, reinterpret_cast<const unsigned char *>(text.data()), text.size()))
        return system_error(words.write);
    if (p.replace && fdatasync(p.file.fd.fd) != 0)
        return system_error(words.write);
    return {};
}

// The sidecar edited, serialised, and (unless in a dry run) written but not placed.
void prepare_steps(const std::string &photo_path, const sidecar_place &place,
                   sidecar_reading &reading, const position_fix &fix,
                   const sidecar_options &options, prepared_sidecar &s) {
    sidecar_document &doc = *reading.document;
    if (std::string error = edit_gps(doc.xmp.get(), fix, options.remove_position, s);
        !error.empty()) {
        s.error = std::move(error);
        return;
    }
    if (options.remove_position && s.removed.empty()) {
        s.unchanged = true;
        return;
    }
    std::string text;
    if (!serialise(doc, text)) {
        s.error = "cannot serialise " + sidecar_of(s.path);
        return;
    }
    struct stat photo;
    if (stat(photo_path.c_str(), &photo) != 0)
        s.error = system_error("cannot look at the photo");
    else
        s.error = place_blocked(s.path, s.replaces);
    if (options.dry_run || !s.error.empty())
        return;
    s.output.reset(new pending_sidecar);
    pending_sidecar &p = *s.output;
    p.path = s.path;
    p.replace = s.replaces;
    p.read_status = doc.status;
    p.create_text = "cannot create " + sidecar_of(place.path);
    p.write_text = "cannot write " + sidecar_of(place.path);
    p.exists_text = sidecar_of(place.path) + " exists already";
    s.error = write_unplaced(text, doc, photo, options.named_temporary, p);
    if (!s.error.empty())
        s.output.reset();
}

} // namespace

sidecar_place find_sidecar(const std::string &photo_path, sidecar_naming naming,
                           const std::string &output_folder) {
    std::string photo_folder, name;
    split_path(photo_path, photo_folder, name);
    std::string folder = photo_folder;
    if (!output_folder.empty())
        folder = output_folder.back() == '/' ? output_folder : output_folder + "/";
    sidecar_place place;
    place.base_path = folder + base_of(name) + ".xmp";
    place.path = existing_sidecar(folder, name);
    place.exists = !place.path.empty();
    if (place.exists) {
        place.read_path = place.path;
        return place;
    }
    place.path = naming == sidecar_naming::base_name ? place.base_path : folder + name + ".xmp";
    if (!output_folder.empty())
        place.read_path = existing_sidecar(photo_folder, name);
    return place;
}

sidecar_reading read_sidecar(const sidecar_place &place) {
    sidecar_reading r;
    if (!start_xmp_toolkit()) {
        r.error = "the XMP toolkit cannot start";
        return r;
    }
    try {
        r.document.reset(new sidecar_document);
        if (place.read_path.empty()) {
            r.document->text.wrapper = true;
            r.document->xmp.reset(xmp_new_empty());
            if (!r.document->xmp)
                r.error = "out of memory";
            return r;
        }
        const bool replaced = place.exists && place.read_path == place.path;
        r.error = parse_sidecar(place.read_path, replaced, r);
    } catch (const std::bad_alloc &) {
        r.error = "out of memory";
    }
    if (!r.error.empty())
        r.document.reset();
    return r;
}

prepared_sidecar prepare_sidecar(const std::string &photo_path, const sidecar_place &place,
                                 sidecar_reading reading, const position_fix &fix,
                                 const sidecar_options &options) {
    prepared_sidecar s;
    s.path = place.path;
    s.replaces = place.exists;
    s.error = std::move(reading.error);
    if (s.error.empty() && !reading.document)
        s.error = "its sidecar was not read";
    if (!s.error.empty())
        return s;
    s.held = reading.held;
    if (options.keep_held && reading.holds_position) {
        s.left_held = true;
        return s;
    }
    try {
        prepare_steps(photo_path, place, reading, fix, options, s);
    } catch (const std::bad_alloc &) {
        s.output.reset();
        s.error = "out of memory";
    }
    return s;
}

// A sidecar written to or replaced since it was read is not replaced: that would lose the
// change.
static bool changed_since(const std::string &path, const struct stat &then) {
    struct stat now;
    return lstat(path.c_str(), &now) != 0 || has_changed(then, now);
}

void place_sidecar(prepared_sidecar &s) {
    if (!s.output)
        return;
    pending_sidecar &p = *s.output;
    if (p.replace && changed_since(p.path, p.read_status))
        s.error = sidecar_of(p.path) + " changed while it was updated";
    else
        s.error = place_output(p.file, p.path, p.replace, words_of(p));
    s.output.reset();
}

prepared_sidecar write_sidecar(const std::string &photo_path, sidecar_naming naming,
                               const std::string &output_folder, const position_fix &fix,
                               const sidecar_options &options) {
    const sidecar_place place = find_sidecar(photo_path, naming, output_folder);
    prepared_sidecar s = prepare_sidecar(photo_path, place, read_sidecar(place), fix, options);
    place_sidecar(s);
    return s;
}
