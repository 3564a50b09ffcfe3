// XMP sidecars: where a photo's sidecar is, whether it holds a position, and the photo's
// position written into it (or its position removed). The photo itself is never opened for
// writing; the sidecar is read and written by Exempi, which keeps every other property.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geotag/base/position.h"

// How a new sidecar is named. An existing one of either form is updated whatever the
// naming: NAME.EXT.xmp first, then NAME.xmp (each also as .XMP).
enum class sidecar_naming {
    with_extension, // NAME.EXT.xmp: darktable, digiKam, immich
    base_name,      // NAME.xmp: Lightroom, Capture One, Bridge
};

// Where the sidecar of a photo is written, and what it starts from.
struct sidecar_place {
    std::string path;      // the sidecar written
    bool exists = false;   // something is at path (a sidecar, or what read_sidecar refuses)
    std::string read_path; // the sidecar whose properties are kept: path where it exists,
                           // else with an output folder an existing one beside the photo;
                           // empty: a new packet
    // FOLDER/NAME.xmp in the folder written: the name that photos of one base name share
    // (X.ARW and X.DNG). Two photos whose path is the same share one sidecar.
    std::string base_path;
};

// The sidecar of the photo DIR/NAME.EXT: an existing one beside it, else a new one named
// as asked. With an output folder, the sidecar goes there (an existing one there is
// updated), and a new one there starts from the one beside the photo where there is one.
[[nodiscard]] sidecar_place find_sidecar(const std::string &photo_path, sidecar_naming naming,
                                         const std::string &output_folder = {});

// The largest sidecar read: Exempi holds several times the text in memory.
constexpr std::size_t max_sidecar_size = std::size_t(16) << 20;

// A sidecar read: Exempi's document of it, the open file and how its text is written.
struct sidecar_document;
void free_sidecar_document(sidecar_document *d);
using sidecar_document_ptr = std::unique_ptr<sidecar_document, void (*)(sidecar_document *)>;

struct sidecar_reading {
    sidecar_document_ptr document{nullptr, free_sidecar_document};
    // Whether it holds exif:GPSLatitude and exif:GPSLongitude, and their position where
    // both read as XMP coordinates ("47,37.23N", "47,37,13.8N").
    bool holds_position = false;
    std::optional<latlon> held;
    // Why it cannot be updated (it does not parse, is too large, is no regular file): the
    // photo is skipped and the sidecar left as it was. Empty when it can.
    std::string error;
};

// Reads the place's read_path (none: an empty document for a new sidecar).
[[nodiscard]] sidecar_reading read_sidecar(const sidecar_place &place);

struct sidecar_options {
    bool dry_run = false;         // everything but writing: the place is only checked
    bool keep_held = false;       // a sidecar that holds a position is left as it was
    bool remove_position = false; // every exif:GPS property removed, none written
    bool named_temporary = false; // a named temporary even where an anonymous one works
};

// A sidecar written but not yet in place.
struct pending_sidecar;
void discard_sidecar(pending_sidecar *p);

// What preparing the sidecar decided and did.
struct prepared_sidecar {
    std::string path;           // the sidecar written (or that would be, in a dry run)
    bool replaces = false;      // it replaces the sidecar at path
    bool left_held = false;     // keep_held, and it holds a position: nothing written
    bool unchanged = false;     // remove_position, and it holds no GPS property: nothing written
    std::optional<latlon> held; // the position it held, where it read as one
    std::vector<std::string> removed; // the GPS properties of the old fix ("exif:GPSAltitude")
    std::vector<std::string> written; // the properties set, in order ("exif:GPSLatitude")
    std::string error;                // why nothing was written; empty when it was (or would be)
    std::unique_ptr<pending_sidecar, void (*)(pending_sidecar *)> output{nullptr, discard_sidecar};
};

// In a worker: the read sidecar given the fix's position (every exif:GPS property of the
// old fix removed first), serialised, and written whole into a temporary beside its place:
// a sidecar it replaces with that one's owner where allowed, extended attributes (its
// access control list among them) and permission bits, synced; a new one with the photo's
// owner and group where allowed and its read and write bits, less the umask. The
// reading's error, if any, is the result's.
[[nodiscard]] prepared_sidecar prepare_sidecar(const std::string &photo_path,
                                               const sidecar_place &place, sidecar_reading reading,
                                               const position_fix &fix,
                                               const sidecar_options &options = {});

// In image order: the prepared sidecar put in place, over the one it replaces where that
// has not changed since it was read, or at a free name (a file that appeared there
// meanwhile stays). Sets the error when that fails; nothing is left behind then.
void place_sidecar(prepared_sidecar &s);

// All steps for one photo: found, read, prepared and placed.
[[nodiscard]] prepared_sidecar write_sidecar(const std::string &photo_path, sidecar_naming naming,
                                             const std::string &output_folder,
                                             const position_fix &fix,
                                             const sidecar_options &options = {});
