// The tests' helpers: the byte builders of jpeg_fixtures.h, and what needs GoogleTest or the
// tool: checked reads of documents, test folders and files, runs of the built tool.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include "geotag/exif/exif.h"
#include "geotag/geotag.h"
#include "geotag/jpeg/jpeg.h"
#include "jpeg_fixtures.h"

// What f prints on standard output while it runs.
template <class F> std::string printed_by(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// The six lines of an image whose GPS entries are all created, and their names.
extern const std::string all_created_lines;
using tag_names = std::vector<std::string>;
extern const tag_names all_six;

// The document of an Exif payload, loaded with the tool's load options.
exif_data_ptr load(const bytes &payload);

// The data of the one entry of the tag in the IFD; a failure when there is not one.
bytes entry_data(ExifData *doc, ExifIfd ifd, const char *name);

// A fresh empty folder under the test's temporary folder.
std::filesystem::path fresh_dir(const std::string &name);
void write_file(const std::filesystem::path &path, const bytes &data);
void write_text(const std::filesystem::path &path, const std::string &text);
void write_data(const std::filesystem::path &dir, const std::string &content); // DATA.TXT
// count copies of the photo, img1000.jpg and on, and a DATA.TXT giving each the position 1, 2.
void write_batch(const std::filesystem::path &dir, const bytes &photo, int count);
bytes read_file(const std::filesystem::path &path); // empty when it cannot be read
std::string read_text(const std::filesystem::path &path);
// Whether the part occurs anywhere in b.
bool holds(const bytes &b, const bytes &part);
std::vector<std::string> list_dir(const std::filesystem::path &dir);

// A run of the built tool (PELLMORO_BIN), started directly, without a shell. When the
// environment sets PELLMORO_TEST_WRAPPER (for example "valgrind --error-exitcode=99"),
// its words go in front of the command.
struct run_result {
    std::string out;
    std::string err;
    int status;          // as a shell reports it, 0 to 255; -1 when a signal ended the run
    long max_rss_kb = 0; // the run's peak resident memory
};
struct run_options {
    std::uint64_t file_size_limit = 0; // when set, writes past this size fail, as on a full disk
    std::uint64_t memory_limit = 0;    // when set, the address space the run may take
    std::uint64_t open_file_limit = 0; // when set, the descriptors the run may hold
    bool unprivileged = false;         // when the tests run as root: run a copy of the tool as
                                       // nobody, so that permission bits hold
    std::vector<std::string> env;      // NAME=VALUE, added to the environment
    std::string stdout_path;           // when set, standard output goes to this file
    bool default_sigxfsz = false;      // with file_size_limit: SIGXFSZ left at its default
                                       // action, as a shell leaves it, not ignored
    bool closed_stdout = false;        // standard output a pipe whose read end is closed, as
                                       // behind a reader that has gone (pellmoro DIR | head)
    std::string cwd;                   // when set, the run's working folder
};
run_result run_tool(const std::vector<std::string> &args, const run_options &options = {});
// The environment of a run with the shim preloaded (by default the one built beside the
// tests): its PELLMORO_SHIM_* settings (NAME=VALUE), and AddressSanitizer told to accept a
// library loaded ahead of it.
std::vector<std::string> shim_env(const std::vector<std::string> &settings,
                                  const std::string &shim = OPEN_SHIM);
// Waits for the started tool: once ready() holds (or after two minutes), sends it sig. Gives
// the status as waitpid reports it; a run that ended first by itself gives its exit status.
// ready() is asked again every pause.
int signal_when(int pid, int sig, const std::function<bool()> &ready,
                std::chrono::microseconds pause = std::chrono::microseconds(200));

// The address-space limit, or none where the run cannot be held to it: AddressSanitizer and
// wrappers such as valgrind reserve more address space than that themselves.
std::uint64_t memory_limit(std::uint64_t limit);

// The warning of a run whose positions all lie within 0.001 degrees of 0,0.
extern const std::string near_origin_line;
// The lines of a run: the opening three with the warning behind them (the tests' points
// n, n lie near 0,0; real positions go without it), an image's progress line (its point
// n, n) and a Skipping line.
std::string header(int points, int images, bool near_origin = true);
std::string processing(const std::string &dir, const std::string &name, int n);
std::string skipping(const std::string &dir, const std::string &name, const std::string &why);

// The count of outputs of a run beside the photos (out_ names) in the folder.
int outputs_in(const std::filesystem::path &dir);

// Every occurrence of from in s replaced by to.
std::string replace_all(std::string s, const std::string &from, const std::string &to);

// Every entry of the folder by name, with its bytes.
std::map<std::string, bytes> files_of(const std::filesystem::path &dir);

// One rational, eight bytes in the byte order.
bytes rational(ExifByteOrder order, ExifLong num, ExifLong den);
// GPS degrees as the tool writes them: the value over 10000000, then 0/1 minutes and seconds.
bytes degrees(ExifByteOrder order, ExifLong num);

// The lines a shell command prints on standard output, each with its line end.
std::vector<std::string> output_lines(const std::string &command);
// Whether exiftool, which some tests read the outputs with, is installed.
bool have_exiftool();
// Whether exiv2, a second reader, is installed.
bool have_exiv2();

// The path quoted for a shell command: the test folders hold no quote.
inline std::string quoted(const std::string &s) { return "'" + s + "'"; }
// False where the tool runs under a sanitizer or a wrapper, whose memory its own figures
// would include.
bool tool_runs_plain();
// Starts the tool with its output thrown away, or written to the file at stdout_path (made
// when missing), and gives its process id.
int start_tool(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
               const std::string &stdout_path = {});
// The user that unprivileged runs take as root, and that must own what they may change.
constexpr unsigned nobody = 65534;
// A fresh empty folder that an unprivileged run can reach: as root, below a folder of
// mode 0711 in /tmp (the test's own temporary folder may lie below one of mode 0700) and
// owned by nobody; else the same as fresh_dir. Empty, with the reason in skip_reason,
// where no run as nobody is possible here.
std::filesystem::path unprivileged_dir(const std::string &name, std::string &skip_reason);

// A segment walk of an output: the segments before SOS and the offset of SOS.
struct jpeg_layout {
    std::vector<bytes> segments;
    std::size_t sos = 0;
};
jpeg_layout walk_segments(const bytes &jpeg);
