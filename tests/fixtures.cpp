/*
 * Gives the tests their scratch folders, file reads and writes, the texts they expect the tool to
 * print, and runs of the tool as a child process. A run starts in run_tool, which waits and
 * collects the output, or in start_tool, which returns at once and leaves the waiting to
 * signal_when. Both build a command_line before fork, so that its strings are ready in the child,
 * and both hand over to exec_tool, which sets up descriptors, limits and user in a fixed order and
 * then execs. Under root, runs as nobody share the folder of unprivileged_base, made on first use.
 */
#include "fixtures.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libexif/exif-content.h>
#include <libexif/exif-entry.h>

const std::string all_created_lines = "  Creating GPSLatitude entry\n"
                                      "  Creating GPSLongitude entry\n"
                                      "  Creating GPSAltitude entry\n"
                                      "  Creating GPSLatitudeRef entry\n"
                                      "  Creating GPSLongitudeRef entry\n"
                                      "  Creating GPSAltitudeRef entry\n";
const tag_names all_six = {"GPSLatitude",    "GPSLongitude",    "GPSAltitude",
                           "GPSLatitudeRef", "GPSLongitudeRef", "GPSAltitudeRef"};

exif_data_ptr load(const bytes &payload) { return load_document(payload); }

// A count other than one is recorded as a failure but does not stop the test. With duplicates the
// first entry's bytes come back, with none an empty vector, so the caller can go on comparing.
bytes entry_data(ExifData *doc, ExifIfd ifd, const char *name) {
    EXPECT_EQ(count_entries(doc, ifd, tag(name)), 1) << name;
    ExifEntry *e = exif_content_get_entry(doc->ifd[ifd], tag(name));
    return e ? bytes(e->data, e->data + e->size) : bytes{};
}

void write_text(const std::filesystem::path &path, const std::string &text) {
    write_file(path, bytes(text.begin(), text.end()));
}

void write_data(const std::filesystem::path &dir, const std::string &content) {
    write_text(dir / "DATA.TXT", content);
}

// Numbering from 1000 keeps the names at four digits for up to 9000 photos, so their byte-wise
// order is also their numeric order.
void write_batch(const std::filesystem::path &dir, const bytes &photo, int count) {
    std::string data;
    for (int i = 0; i < count; ++i) {
        write_file(dir / ("img" + std::to_string(1000 + i) + ".jpg"), photo);
        data += "1,2\n";
    }
    write_data(dir, data);
}

// Works inside a running test, since the folder carries the suite's and the test's name. Asking
// twice for the same name in one test empties the first folder, which is how loops over cases
// start clean.
std::filesystem::path fresh_dir(const std::string &name) {
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    // One folder per user: another user's runs may have left theirs in the same place.
    auto dir = std::filesystem::path(testing::TempDir()) /
               ("pellmoro_tests-" + std::to_string(geteuid())) /
               (std::string(info->test_suite_name()) + "." + info->name()) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

void write_file(const std::filesystem::path &path, const bytes &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()),
              static_cast<std::streamsize>(data.size()));
    // Also catches a path that could not be opened. ASSERT leaves just this function, so the
    // calling test runs on after the failure.
    ASSERT_TRUE(out.good()) << path;
}

bytes read_file(const std::filesystem::path &path) {
    // Opened at the end, so that tellg gives the size to allocate before seeking back to the
    // start.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    bytes data(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(data.size()));
    return data;
}

std::string read_text(const std::filesystem::path &path) {
    const bytes data = read_file(path);
    return std::string(data.begin(), data.end());
}

bool holds(const bytes &b, const bytes &part) {
    // An empty part counts as held by a non-empty b, but not by an empty one, where begin and end
    // are the same.
    return std::search(b.begin(), b.end(), part.begin(), part.end()) != b.end();
}

std::vector<std::string> list_dir(const std::filesystem::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // The iterator's order is unspecified. Sorting by bytes gives lists a test can compare:
    // DATA.TXT stands before a.jpg.
    std::sort(names.begin(), names.end());
    return names;
}

jpeg_layout walk_segments(const bytes &jpeg) {
    jpeg_layout layout;
    // Skips the two bytes of SOI, which has no length field.
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        // What follows the SOS header is compressed data without segment lengths, so the walk ends
        // here. Where no SOS is met, sos stays 0, an offset that SOI occupies in a JPEG.
        if (jpeg[pos + 1] == 0xDA) {
            layout.sos = pos;
            break;
        }
        // The big-endian length counts its own two bytes but not the marker: for 00 10 it is 16,
        // the segment takes 18 bytes, and a walk at offset 2 goes on at 20.
        std::size_t length = static_cast<std::size_t>(jpeg[pos + 2] << 8 | jpeg[pos + 3]);
        if (length < 2 || pos + 2 + length > jpeg.size())
            break; // truncated: stop with what was seen
        layout.segments.emplace_back(jpeg.begin() + static_cast<long>(pos),
                                     jpeg.begin() + static_cast<long>(pos + 2 + length));
        pos += 2 + length;
    }
    return layout;
}

namespace {

// A folder of mode 0711 in /tmp, made once and removed at exit, holding a copy of the
// tool that every user may run and "tmp", nobody's temporary folder for those runs (a
// wrapper such as valgrind makes files there; the tests' own may be closed to nobody).
const std::filesystem::path &unprivileged_base() {
    // mkdtemp writes the final name into this array. It is static so that the exit handler, which
    // captures nothing, can still read it.
    static char name[] = "/tmp/pellmoro-tests-XXXXXX";
    // Runs once per process. An empty path from a failed step is kept too, so later calls do not
    // try again.
    static const std::filesystem::path base = [] {
        if (!mkdtemp(name))
            return std::filesystem::path();
        // mkdtemp makes the folder with mode 0700. With 0711 other users can pass through to a
        // path they know, but cannot list the folder.
        chmod(name, 0711);
        std::filesystem::copy_file(PELLMORO_BIN, std::string(name) + "/pellmoro");
        chmod((std::string(name) + "/pellmoro").c_str(), 0755);
        std::atexit([] {
            // An exception leaving an exit handler would end the process through std::terminate,
            // so errors go into a code that is dropped.
            std::error_code ignored;
            std::filesystem::remove_all(name, ignored);
        });
        const std::string tmp = std::string(name) + "/tmp";
        // Giving a folder away takes root, and the callers come here only when the effective user
        // is root.
        if (mkdir(tmp.c_str(), 0700) != 0 || chown(tmp.c_str(), nobody, nobody) != 0)
            return std::filesystem::path();
        return std::filesystem::path(name);
    }();
    return base;
}

// The tool's words, behind those of PELLMORO_TEST_WRAPPER, and the environment to add,
// held as the strings and the pointer arrays that exec and putenv take.
struct command_line {
    // argv and envp point into these strings. They must not be changed, added to or moved once the
    // pointers are taken, as a short string keeps its characters inside the object itself.
    std::vector<std::string> words, env;
    std::vector<char *> argv, envp;

    command_line(const std::vector<std::string> &args, const std::vector<std::string> &extra,
                 bool as_nobody = false)
        : env(extra) {
        // Put first so that a TMPDIR in extra still wins: the entries are set in order, and a
        // later one replaces an earlier one.
        if (as_nobody)
            env.insert(env.begin(), "TMPDIR=" + (unprivileged_base() / "tmp").string());
        if (const char *wrapper = std::getenv("PELLMORO_TEST_WRAPPER")) {
            // Splits at blanks and knows no quoting: "valgrind --error-exitcode=99" gives two
            // words, an empty value none.
            std::istringstream in(wrapper);
            for (std::string w; in >> w;)
                words.push_back(w);
        }
        words.push_back(as_nobody ? (unprivileged_base() / "pellmoro").string() : PELLMORO_BIN);
        words.insert(words.end(), args.begin(), args.end());
        for (std::string &w : words)
            argv.push_back(w.data());
        // exec finds the end of argv by this null. envp has none, as it is walked entry by entry.
        argv.push_back(nullptr);
        for (std::string &e : env)
            envp.push_back(e.data());
    }
};

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void exec_tool(command_line &cmd, int out_fd, int err_fd, const run_options &options) {
    // Opened before the change of folder and user, so a relative path counts from the tests'
    // folder. Without O_CREAT the file must already exist; start_tool makes it.
    if (!options.stdout_path.empty())
        out_fd = open(options.stdout_path.c_str(), O_WRONLY);
    // Replaces whatever standard output was chosen above.
    if (options.closed_stdout) {
        int gone[2];
        if (pipe(gone) != 0)
            _exit(126);
        close(gone[0]);
        out_fd = gone[1];
    }
    // A relative program path containing a slash would be looked up from this new folder by the
    // exec below.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
        _exit(126);
    // The copies at 1 and 2 do not inherit close-on-exec, so they survive exec even when the
    // original descriptor is closed by it.
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (options.file_size_limit) {
        rlimit limit{options.file_size_limit, options.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Ignored across exec, the write fails with EFBIG instead of ending the run.
        signal(SIGXFSZ, options.default_sigxfsz ? SIG_DFL : SIG_IGN);
    }
    if (options.open_file_limit) {
        rlimit limit{options.open_file_limit, options.open_file_limit};
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (options.memory_limit) {
        rlimit limit{options.memory_limit, options.memory_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    // Groups go first, the user last: after setuid the process no longer has the right to change
    // its groups. Without root the run simply keeps the current user.
    if (options.unprivileged && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(126);
    }
    // putenv keeps the pointer, not a copy, so cmd has to live until exec.
    for (char *e : cmd.envp)
        putenv(e);
    execvp(cmd.argv[0], cmd.argv.data());
    // Reached when exec failed; 127 is what a shell gives for a command not found. _exit skips the
    // exit handlers inherited from the tests, one of which would delete the shared folder.
    _exit(127);
}

} // namespace

run_result run_tool(const std::vector<std::string> &args, const run_options &options) {
    command_line cmd(args, options.env, options.unprivileged && geteuid() == 0);

    int out_pipe[2];
    EXPECT_EQ(pipe(out_pipe), 0);
    // Standard error goes to a file, so there is a single pipe to drain and a run that prints much
    // on both streams cannot block on the other.
    std::string err_path = testing::TempDir() + "pellmoro_stderr_XXXXXX";
    int err_fd = mkstemp(err_path.data());
    EXPECT_GE(err_fd, 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out_pipe[0]);
        exec_tool(cmd, out_pipe[1], err_fd, options);
    }
    // As long as this process held the write end, the read loop would never see the end of the
    // output.
    close(out_pipe[1]);
    run_result r;
    char buf[4096];
    ssize_t n;
    // Read to the end before waiting: a tool that fills the pipe stops until someone reads, and a
    // wait at this point would never return.
    while ((n = read(out_pipe[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<std::size_t>(n));
    close(out_pipe[0]);
    int raw = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where getrusage would give the largest of all
    // children so far.
    wait4(pid, &raw, 0, &usage);
    r.max_rss_kb = usage.ru_maxrss;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // The child's descriptor shares its file offset with this one, which therefore stands behind
    // the last byte written.
    lseek(err_fd, 0, SEEK_SET);
    while ((n = read(err_fd, buf, sizeof buf)) > 0)
        r.err.append(buf, static_cast<std::size_t>(n));
    close(err_fd);
    unlink(err_path.c_str());
    return r;
}

// The sanitizer is judged by how this file itself was compiled, the wrapper by the environment at
// the time of the call.
bool tool_runs_plain() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#endif
#endif
    return std::getenv("PELLMORO_TEST_WRAPPER") == nullptr;
}

int start_tool(const std::vector<std::string> &args, const std::vector<std::string> &env,
               const std::string &stdout_path) {
    command_line cmd(args, env);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    run_options options;
    options.stdout_path = stdout_path;
    // Made and emptied before fork, so the file exists when this function returns and a caller may
    // watch it straight away.
    if (!stdout_path.empty())
        close(open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    const pid_t pid = fork();
    if (pid == 0) {
        // The signals the tests send reach the tool even where the test runs in the
        // background of a shell, which starts it with SIGINT and SIGQUIT ignored, or under
        // nohup, which ignores SIGHUP.
        for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
            signal(sig, SIG_DFL);
        exec_tool(cmd, null_fd, null_fd, options);
    }
    close(null_fd);
    // The child is not waited for here; signal_when does that with this id.
    return pid;
}

std::filesystem::path unprivileged_dir(const std::string &name, std::string &skip_reason) {
    // An ordinary user is already bound by permission bits.
    if (geteuid() != 0)
        return fresh_dir(name);
    if (unprivileged_base().empty()) {
        skip_reason = "no folder can be made in /tmp for the runs as nobody";
        return {};
    }
    // A run as nobody must start; it cannot where this machine has no such user to become
    // (a user namespace without it, say). Tried once: a later failure is the test's.
    static const std::string cannot = [] {
        run_options as_nobody;
        as_nobody.unprivileged = true;
        const run_result r = run_tool({"--version"}, as_nobody);
        if (r.status == 0)
            return std::string();
        return "the tests run as root but cannot run the tool as nobody here (status " +
               std::to_string(r.status) + "): " + r.err.substr(0, r.err.find('\n'));
    }();
    if (!cannot.empty()) {
        skip_reason = cannot;
        return {};
    }
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    // The base folder belongs to this process, so the test's name without its suite will do; a
    // folder left by a test of the same name is emptied first.
    auto dir = unprivileged_base() / (std::string(info->name()) + "." + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (chown(dir.c_str(), nobody, nobody) != 0) {
        skip_reason = "cannot give " + dir.string() + " to nobody: " + std::strerror(errno);
        return {};
    }
    return dir;
}

std::vector<std::string> shim_env(const std::vector<std::string> &settings,
                                  const std::string &shim) {
    std::vector<std::string> env = {"LD_PRELOAD=" + shim};
    env.insert(env.end(), settings.begin(), settings.end());
    // Last, so that it replaces an ASAN_OPTIONS given in the settings or inherited.
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    return env;
}

int signal_when(int pid, int sig, const std::function<bool()> &ready,
                std::chrono::microseconds pause) {
    int raw = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ready() && std::chrono::steady_clock::now() < deadline) {
        // WNOHANG gives 0 while the tool still runs. Once it has ended, this call reaps it, and
        // its id must not be signalled any more.
        if (waitpid(pid, &raw, WNOHANG) == pid)
            return raw;
        std::this_thread::sleep_for(pause);
    }
    // The tool may have ended since the last look. If it ends between here and kill, it stays a
    // zombie whose id is not reused, so the signal cannot hit another process.
    if (waitpid(pid, &raw, WNOHANG) == pid)
        return raw;
    kill(pid, sig);
    waitpid(pid, &raw, 0);
    return raw;
}

int outputs_in(const std::filesystem::path &dir) {
    int outputs = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        outputs += e.path().filename().string().rfind("out_", 0) == 0;
    // With start position 0, rfind tests the beginning of the name only; the comparison adds 1 or
    // 0.
    return outputs;
}

// A limit of 0 makes exec_tool set none.
std::uint64_t memory_limit(std::uint64_t limit) { return tool_runs_plain() ? limit : 0; }

const std::string near_origin_line =
    "All positions lie within 0.001 degrees of 0,0: DATA.TXT holds ten-millionths of a degree "
    "(47.6205 degrees is 476205000)\n";

std::string header(int points, int images, bool near_origin) {
    return "Found DATA.TXT\nData file contains " + std::to_string(points) + " points.\nFound " +
           std::to_string(images) + " JPEG files.\n" + (near_origin ? near_origin_line : "");
}

std::string processing(const std::string &dir, const std::string &name, int n) {
    return "Processing " + dir + "/" + name + ":   " + std::to_string(n) + ", " +
           std::to_string(n) + "\n";
}

std::string skipping(const std::string &dir, const std::string &name, const std::string &why) {
    return "  Skipping " + dir + "/" + name + ": " + why + "\n";
}

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
    // The search goes on behind the inserted text, so a replacement that contains from is not
    // replaced again: "aaa" with "a" to "aa" gives six letters. from must not be empty, as it
    // would be found without end.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::map<std::string, bytes> files_of(const std::filesystem::path &dir) {
    std::map<std::string, bytes> all;
    for (const std::string &name : list_dir(dir))
        all[name] = read_file(dir / name);
    return all;
}

bytes rational(ExifByteOrder order, ExifLong num, ExifLong den) {
    return rationals(order, {{num, den}});
}

bytes degrees(ExifByteOrder order, ExifLong num) {
    // For 476205000 the first rational is 476205000/10000000, which is 47.6205 degrees.
    return rationals(order, {{num, 10000000}, {0, 1}, {0, 1}});
}

std::vector<std::string> output_lines(const std::string &command) {
    std::vector<std::string> lines;
    std::FILE *p = popen(command.c_str(), "r");
    if (!p)
        return lines;
    std::string line;
    char buf[4096];
    // fgets hands over at most 4095 characters, so a longer line arrives in pieces and is complete
    // when its line feed comes.
    while (std::fgets(buf, sizeof buf, p)) {
        line += buf;
        if (line.back() == '\n') {
            lines.push_back(std::move(line));
            line.clear();
        }
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    pclose(p);
    return lines;
}

// The shell gives 127 when there is no such command, so 0 means that it was found and ran.
bool have_exiftool() { return std::system("exiftool -ver > /dev/null 2>&1") == 0; }

bool have_exiv2() { return std::system("exiv2 --version > /dev/null 2>&1") == 0; }
