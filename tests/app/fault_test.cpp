// Runs of the built tool under faults made in the test: writes that fail part-way, missing
// rights, sources that change before their turn, entries that are no regular files, and a
// run killed in the middle. Every image that fails is reported with its line, the others
// are written whole, nothing partial or temporary is left, and the sources stay as they were.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures.h"

namespace fs = std::filesystem;

namespace {

std::map<std::string, bytes> regular_files(const fs::path &dir) {
    std::map<std::string, bytes> files;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.is_regular_file() && !e.is_symlink())
            files[e.path().filename().string()] = read_file(e.path());
    return files;
}

void expect_unchanged(const fs::path &dir, const std::map<std::string, bytes> &before) {
    for (const auto &[name, content] : before) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(read_file(dir / name) == content);
    }
}

// The output is the source with its Exif segment replaced by one with GPS entries, and
// every byte from the next segment on is the source's: complete, not cut short.
void expect_geotagged(const bytes &source, const bytes &output) {
    jpeg_layout in = walk_segments(source), out = walk_segments(output);
    ASSERT_EQ(in.segments.size(), out.segments.size());
    ASSERT_FALSE(out.segments.empty());
    for (std::size_t i = 1; i < in.segments.size(); ++i)
        EXPECT_EQ(in.segments[i], out.segments[i]);
    EXPECT_TRUE(bytes(source.begin() + static_cast<long>(in.sos), source.end()) ==
                bytes(output.begin() + static_cast<long>(out.sos), output.end()));
    exif_data_ptr doc = load(bytes(out.segments[0].begin() + 4, out.segments[0].end()));
    EXPECT_EQ(entry_data(doc.get(), EXIF_IFD_GPS, "GPSAltitudeRef"), bytes{0});
}

// Three photos and their positions 1, 2 and 3; b.jpg holds b, or a small photo.
void three_photos(const fs::path &dir,
                  const bytes &b = camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 1000)) {
    write_file(dir / "a.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 1000));
    write_file(dir / "b.jpg", b);
    write_file(dir / "c.jpg", camera_jpeg(EXIF_BYTE_ORDER_MOTOROLA, "YDXJ 2", 1000));
    write_data(dir, "1,1\n2,2\n3,3\n");
}

// The lines of a run over three_photos in which b.jpg fails for the reason, after the
// editor when edited is set.
std::string b_fails(const std::string &d, const std::string &why, bool edited = false) {
    return header(3, 3) + processing(d, "a.jpg", 1) + all_created_lines +
           processing(d, "b.jpg", 2) + (edited ? all_created_lines : "") +
           skipping(d, "b.jpg", why) + processing(d, "c.jpg", 3) + all_created_lines +
           "1 of 3 images could not be geotagged.\n";
}

// For runs as nobody when the tests run as root: the folder's files become nobody's.
void give_to_nobody(const fs::path &dir) {
    if (geteuid() != 0)
        return;
    for (const auto &e : fs::directory_iterator(dir))
        ASSERT_EQ(lchown(e.path().c_str(), nobody, nobody), 0);
}

// Sets a mode for as long as it lives, then gives the old one back, so that the folder
// can be removed by the next run also when the tests do not run as root.
struct mode_while {
    fs::path path;
    fs::perms old;
    mode_while(const fs::path &p, fs::perms mode) : path(p), old(fs::status(p).permissions()) {
        fs::permissions(path, mode);
    }
    ~mode_while() { fs::permissions(path, old); }
};

// Where the file system refuses anonymous files (FAT, exFAT; the shim refuses them here),
// each output is written under a hidden name first.
const std::vector<std::string> no_tmpfile = shim_env({"PELLMORO_SHIM_NO_TMPFILE=1"});

// The log of a run of write_batch's folder after 0, 1, ... count images, the header first.
std::vector<std::string> batch_logs(const std::string &dir, int count) {
    std::vector<std::string> logs = {header(count, count)};
    for (int i = 0; i < count; ++i)
        logs.push_back(logs.back() + "Processing " + dir + "/img" + std::to_string(1000 + i) +
                       ".jpg:   1, 2\n" + all_created_lines);
    return logs;
}

// The photo geotagged alone at 1, 2 in a fresh folder: the output beside it, or the photo
// replaced in place.
void reference_output(const bytes &photo, bool in_place, bytes &output) {
    auto ref = fresh_dir("reference");
    write_file(ref / "img.jpg", photo);
    write_data(ref, "1,2\n");
    std::vector<std::string> args = {ref.string()};
    if (in_place)
        args.insert(args.begin(), "--in-place");
    ASSERT_EQ(run_tool(args).status, 0);
    output = read_file(ref / (in_place ? "img.jpg" : "out_img.jpg"));
}

} // namespace

TEST(Faults, AWriteThatFailsPartWayLeavesNoOutput) {
    // Files may grow to 1 MiB, so that writing the 3 MiB image fails as on a full disk.
    // Past the limit the kernel raises SIGXFSZ, which ends a run that does not ignore it;
    // the tool ignores it itself, so that the write fails and the run goes on.
    struct limit_case {
        const char *name;
        std::vector<std::string> env;
        bool default_sigxfsz;
    };
    const limit_case cases[] = {
        {"an anonymous output, SIGXFSZ ignored by the caller", {}, false},
        {"an anonymous output, SIGXFSZ at its default action", {}, true},
        {"a named temporary output, SIGXFSZ at its default action", no_tmpfile, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = fresh_dir("full");
        const std::string d = dir.string();
        const bytes large = camera_jpeg(EXIF_BYTE_ORDER_MOTOROLA, "Cam", 3 << 20);
        three_photos(dir, large);
        const auto before = regular_files(dir);
        run_options limited;
        limited.file_size_limit = 1 << 20;
        limited.default_sigxfsz = c.default_sigxfsz;
        limited.env = c.env;
        run_result r = run_tool({d}, limited);
        EXPECT_EQ(r.out, b_fails(d, "cannot write the output: File too large", true));
        EXPECT_EQ(r.status, 253);
        EXPECT_EQ(r.err, "");
        // No temporary file left, and the image after the failed one written.
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"DATA.TXT", "a.jpg", "b.jpg", "c.jpg",
                                                           "out_a.jpg", "out_c.jpg"}));
        expect_geotagged(before.at("a.jpg"), read_file(dir / "out_a.jpg"));
        expect_geotagged(before.at("c.jpg"), read_file(dir / "out_c.jpg"));
        expect_unchanged(dir, before);
    }
}

TEST(Faults, LinesThatCannotBeWrittenMakeTheRunFail) {
    auto dir = fresh_dir("unreported");
    write_file(dir / "a.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 1000));
    write_data(dir, "1,1\n");
    run_options to_full;
    to_full.stdout_path = "/dev/full";
    run_result r = run_tool({dir.string()}, to_full);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(dir / "out_a.jpg"));
}

namespace {

// Runs the tool on the folder with standard output on fd and the error output thrown away;
// the status as a shell reports it, -1 when a signal ended the run.
int run_with_stdout(const std::string &folder, int fd) {
    std::vector<std::string> words;
    if (const char *wrapper = std::getenv("PELLMORO_TEST_WRAPPER")) {
        std::istringstream in(wrapper);
        for (std::string w; in >> w;)
            words.push_back(w);
    }
    words.push_back(PELLMORO_BIN);
    words.push_back(folder);
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 1);
        dup2(null_fd, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(null_fd);
    int raw = 0;
    waitpid(pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

} // namespace

TEST(Faults, AnEarlierLineThatCouldNotBeWrittenMakesTheRunFail) {
    // Standard output is a pipe of one page that already holds one byte and that does not
    // wait for room (O_NONBLOCK). Each image's lines go out in one write, right after the
    // image: whole images fit until the page is full, every later write fails (EAGAIN) and
    // is dropped, and the run fails although its last flush has nothing left to fail.
    const bytes photo = camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 1000);
    const int count = 60;
    auto dir = fresh_dir("earlier");
    const std::string d = dir.string();
    write_batch(dir, photo, count);
    const std::vector<std::string> prefixes = batch_logs(d, count);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const long page = fcntl(out[1], F_SETPIPE_SZ, 1);
    ASSERT_GT(page, 1);
    ASSERT_LT(static_cast<std::size_t>(page), prefixes.back().size());
    ASSERT_EQ(fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK), 0);
    ASSERT_EQ(write(out[1], "#", 1), 1);
    const int status = run_with_stdout(d, out[1]);
    close(out[1]);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        got.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    EXPECT_EQ(status, 255);
    EXPECT_EQ(list_dir(dir).size(), 1u + 2u * static_cast<unsigned>(count));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], '#');
    // What reached the pipe ends with the last line of an image, never inside one.
    const auto whole = std::find(prefixes.begin() + 1, prefixes.end() - 1, got.substr(1));
    EXPECT_NE(whole, prefixes.end() - 1) << got;
}

TEST(Faults, RunningOutOfMemoryIsReported) {
    if (memory_limit(1) == 0)
        GTEST_SKIP() << "AddressSanitizer or a wrapper needs more address space than the limit";
    // Five million points take 80 MB, more than the run may hold in 64 MB.
    auto dir = fresh_dir("memory");
    std::string data;
    for (int i = 0; i < 5000000; ++i)
        data += "1,2\n";
    write_data(dir, data);
    run_options limited;
    limited.memory_limit = 64 << 20;
    run_result r = run_tool({dir.string()}, limited);
    EXPECT_EQ(r.out, "Found DATA.TXT\nOut of memory\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"DATA.TXT"});
}

TEST(Faults, UnderAnAddressSpaceLimitMoreJobsSkipNoPhoto) {
    if (memory_limit(1) == 0)
        GTEST_SKIP() << "AddressSanitizer or a wrapper needs more address space than the limit";
    // Each thread takes a stack and a malloc arena of address space: the workers are as
    // many as the limit leaves room for, so that no photo is skipped for want of it.
    auto dir = fresh_dir("address_space");
    const bytes photo = concat({soi, segment(0xE1, camera_exif(cameras[0], 0, thumb_bytes)),
                                segment(0xDB, bytes(65, 2)), scan_data(4000)});
    write_batch(dir, photo, 600);
    run_options limited;
    limited.memory_limit = 120000 << 10;
    const run_result r = run_tool({"-j", "16", dir.string()}, limited);
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0) << r.err;
    EXPECT_EQ(r.out.find("out of memory"), std::string::npos);
    EXPECT_EQ(outputs_in(dir), 600);
}

TEST(Faults, MissingRightsAreReported) {
    run_options as_nobody;
    as_nobody.unprivileged = true;
    const std::vector<std::string> sources = {"DATA.TXT", "a.jpg", "b.jpg", "c.jpg"};
    std::string skip;
    {
        SCOPED_TRACE("a source that cannot be read");
        auto dir = unprivileged_dir("unreadable", skip);
        if (dir.empty())
            GTEST_SKIP() << skip;
        const std::string d = dir.string();
        three_photos(dir);
        const auto before = regular_files(dir);
        give_to_nobody(dir);
        mode_while unreadable(dir / "b.jpg", fs::perms::none);
        run_result r = run_tool({d}, as_nobody);
        EXPECT_EQ(r.out, b_fails(d, "cannot open: Permission denied")) << r.err;
        EXPECT_EQ(r.status, 253);
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"DATA.TXT", "a.jpg", "b.jpg", "c.jpg",
                                                           "out_a.jpg", "out_c.jpg"}));
        expect_geotagged(before.at("a.jpg"), read_file(dir / "out_a.jpg"));
        fs::permissions(dir / "b.jpg", fs::perms::owner_read, fs::perm_options::add);
        expect_unchanged(dir, before);
    }
    {
        SCOPED_TRACE("a folder where outputs cannot be created");
        auto dir = unprivileged_dir("read-only", skip);
        ASSERT_FALSE(dir.empty()) << skip;
        const std::string d = dir.string();
        three_photos(dir);
        const auto before = regular_files(dir);
        give_to_nobody(dir);
        run_result r;
        {
            mode_while read_only(dir, fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
            r = run_tool({d}, as_nobody);
        }
        // Found once, before the first image.
        EXPECT_EQ(r.out, header(3, 3) + "Could not write into " + d + ": Permission denied\n")
            << r.err;
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(list_dir(dir), sources);
        expect_unchanged(dir, before);
    }
    {
        SCOPED_TRACE("a folder that can be entered but not listed");
        auto dir = unprivileged_dir("unlistable", skip);
        ASSERT_FALSE(dir.empty()) << skip;
        const std::string d = dir.string();
        three_photos(dir);
        give_to_nobody(dir);
        run_result r;
        {
            mode_while unlistable(dir, fs::perms::owner_write | fs::perms::owner_exec |
                                           fs::perms::others_exec);
            r = run_tool({d}, as_nobody);
        }
        EXPECT_EQ(r.out, "Found DATA.TXT\nData file contains 3 points.\n"
                         "Could not open directory: " +
                             d + "\n")
            << r.err;
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(list_dir(dir), sources);
    }
}

TEST(Faults, ASourceThatFailsOrChangesBeforeItsTurnIsReported) {
    struct change_case {
        const char *action;
        const char *why;
    };
    const change_case cases[] = {
        {"eio", "cannot read the source: Input/output error"},
        {"remove", "cannot open: No such file or directory"},
        {"truncate:30", "malformed JPEG: the segment runs past the end of the file at offset 2"},
        {"truncate:0", "not a JPEG file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        auto dir = fresh_dir("changes");
        const std::string d = dir.string();
        three_photos(dir);
        auto before = regular_files(dir);
        if (std::string(c.action) != "eio")
            before.erase("b.jpg"); // changed by the other program, not by the tool
        run_options shim;
        shim.env = shim_env({"PELLMORO_SHIM_FILE=" + d + "/b.jpg",
                             std::string("PELLMORO_SHIM_ACTION=") + c.action});
        run_result r = run_tool({d}, shim);
        const bool eio = std::string(c.action) == "eio"; // fails in the copy, after the editor
        EXPECT_EQ(r.out, b_fails(d, c.why, eio));
        EXPECT_EQ(r.status, 253);
        EXPECT_TRUE(fs::exists(dir / "out_a.jpg") && fs::exists(dir / "out_c.jpg"));
        EXPECT_FALSE(fs::exists(dir / "out_b.jpg"));
        EXPECT_EQ(list_dir(dir).size(), std::string(c.action) == "remove" ? 5u : 6u);
        expect_unchanged(dir, before);
    }
}

TEST(Faults, EntriesThatAreNoRegularFilesAreSkipped) {
    auto dir = fresh_dir("kinds");
    const std::string d = dir.string();
    const bytes photo = camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 1000);
    write_file(dir / "a.jpg", photo);
    ASSERT_EQ(mkfifo((dir / "b.jpg").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir / "c.jpg");
    fs::create_directory(dir / "d.jpg");
    fs::create_symlink(dir / "missing", dir / "e.jpg");
    fs::create_symlink("a.jpg", dir / "f.jpg");
    write_data(dir, "1,1\n2,2\n3,3\n4,4\n5,5\n6,6\n");
    run_result r = run_tool({d});
    EXPECT_EQ(r.out, header(6, 6) + processing(d, "a.jpg", 1) + all_created_lines +
                         processing(d, "b.jpg", 2) + skipping(d, "b.jpg", "not a regular file") +
                         processing(d, "c.jpg", 3) + skipping(d, "c.jpg", "not a regular file") +
                         processing(d, "d.jpg", 4) + skipping(d, "d.jpg", "is a folder") +
                         processing(d, "e.jpg", 5) +
                         skipping(d, "e.jpg", "cannot open: No such file or directory") +
                         processing(d, "f.jpg", 6) + all_created_lines +
                         "4 of 6 images could not be geotagged.\n");
    EXPECT_EQ(r.status, 253);
    EXPECT_EQ(list_dir(dir),
              (std::vector<std::string>{"DATA.TXT", "a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg",
                                        "f.jpg", "out_a.jpg", "out_f.jpg"}));
    EXPECT_FALSE(fs::is_symlink(dir / "out_f.jpg"));
    expect_geotagged(photo, read_file(dir / "out_f.jpg"));
    EXPECT_TRUE(read_file(dir / "a.jpg") == photo);
}

TEST(Faults, AKilledRunLeavesOnlyCompleteOutputs) {
    // Every image gets the same position, so every complete output equals the output of
    // one image geotagged alone.
    const bytes photo = camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 1 << 20);
    bytes expected;
    ASSERT_NO_FATAL_FAILURE(reference_output(photo, false, expected));

    auto dir = fresh_dir("batch");
    const int count = 200;
    write_batch(dir, photo, count);
    const int pid = start_tool({dir.string()});
    ASSERT_GT(pid, 0);
    // Kill once a few outputs are in place, while the run goes on.
    const int raw = signal_when(pid, SIGKILL, [&] { return outputs_in(dir) >= 5; });
    ASSERT_TRUE(WIFSIGNALED(raw)) << "the run ended before it could be killed";

    int outputs = 0;
    for (const std::string &name : list_dir(dir)) {
        SCOPED_TRACE(name);
        if (name == "DATA.TXT")
            continue;
        if (name.rfind("out_", 0) == 0) {
            ++outputs;
            EXPECT_TRUE(read_file(dir / name) == expected);
            EXPECT_TRUE(fs::exists(dir / name.substr(4)));
        } else {
            ASSERT_EQ(name.size(), 11u); // imgNNNN.jpg: no temporary file
            ASSERT_EQ(name.substr(0, 3), "img");
            EXPECT_TRUE(read_file(dir / name) == photo);
        }
    }
    EXPECT_GE(outputs, 5);
    EXPECT_LT(outputs, count);
}

TEST(Faults, NamedTemporaryFilesAreRemovedWhenASignalEndsTheRun) {
    const bytes photo = camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 2 << 20);
    auto ref = fresh_dir("reference");
    write_file(ref / "img.jpg", photo);
    ASSERT_EQ(chmod((ref / "img.jpg").c_str(), 0640), 0);
    write_data(ref, "1,2\n");
    run_options named;
    named.env = no_tmpfile;
    ASSERT_EQ(run_tool({ref.string()}, named).status, 0);
    const bytes expected = read_file(ref / "out_img.jpg");
    expect_geotagged(photo, expected);
    EXPECT_EQ(fs::status(ref / "out_img.jpg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(list_dir(ref), (std::vector<std::string>{"DATA.TXT", "img.jpg", "out_img.jpg"}));

    // One image in flight and several: every named temporary in flight goes.
    for (const char *jobs : {"1", "6"})
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
            SCOPED_TRACE(std::to_string(sig) + " with -j " + jobs);
            auto dir = fresh_dir("batch");
            const int count = 100;
            write_batch(dir, photo, count);
            const int pid = start_tool({"-j", jobs, dir.string()}, no_tmpfile);
            ASSERT_GT(pid, 0);
            // Signal the run while a temporary file is there, once a few outputs are in place.
            bool temp_seen = false;
            const int raw = signal_when(
                pid, sig,
                [&] {
                    int outputs = 0;
                    bool temp = false;
                    for (const auto &e : fs::directory_iterator(dir)) {
                        const std::string name = e.path().filename().string();
                        outputs += name.rfind("out_", 0) == 0;
                        temp = temp || name.rfind(".pellmoro-", 0) == 0;
                    }
                    return temp_seen = temp && outputs >= 3;
                },
                std::chrono::microseconds(0));
            ASSERT_TRUE(temp_seen) << "no temporary file was seen before the run ended";
            ASSERT_TRUE(WIFSIGNALED(raw)) << "exit status " << WEXITSTATUS(raw);
            EXPECT_EQ(WTERMSIG(raw), sig);
            int outputs = 0;
            for (const std::string &name : list_dir(dir)) {
                SCOPED_TRACE(name);
                EXPECT_NE(name.rfind(".pellmoro-", 0), 0u); // no temporary file left
                if (name.rfind("out_", 0) == 0) {
                    ++outputs;
                    EXPECT_TRUE(read_file(dir / name) == expected);
                }
            }
            EXPECT_GE(outputs, 3);
            EXPECT_LT(outputs, count);
        }
}

TEST(Faults, ASignalWhileStandardOutputIsBlockedStillRemovesTheTemporaries) {
    if (std::getenv("PELLMORO_TEST_WRAPPER"))
        GTEST_SKIP() << "600 photos and the end's timing: not under a wrapper such as valgrind";
    // Standard output a FIFO held open but never read: once it is full, the line of an
    // image blocks while it is placed; the named temporaries of the images in flight must go
    // all the same, and the run end soon after the signal, with its status.
    auto dir = fresh_dir("blocked");
    write_batch(dir, camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 4 << 10), 600);
    const fs::path fifo = fresh_dir("blocked_fifo") / "stdout";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int pid = start_tool({"-j", "4", dir.string()}, no_tmpfile, fifo.string());
    ASSERT_GT(pid, 0);
    auto temporaries = [&] {
        int n = 0;
        for (const auto &e : fs::directory_iterator(dir))
            n += e.path().filename().string().rfind(".pellmoro-", 0) == 0;
        return n;
    };
    const auto started = std::chrono::steady_clock::now();
    int raw = 0;
    bool ended = false;
    // The output stalls within a few hundred photos; then the temporaries stay.
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(2) ||
           temporaries() == 0) {
        if (waitpid(pid, &raw, WNOHANG) == pid) {
            ended = true;
            break;
        }
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(ended) << "the run ended before its output was blocked";
    const int at_signal = temporaries();
    ASSERT_GT(at_signal, 0);
    const auto signalled = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    waitpid(pid, &raw, 0);
    const auto took = std::chrono::steady_clock::now() - signalled;
    close(reader);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM) << "status " << raw;
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(temporaries(), 0) << at_signal << " at the signal";
}

TEST(Faults, AKilledRunInPlaceLeavesEachSourceWhole) {
    // Every image gets the same position, so every replaced source equals the image
    // geotagged in place alone: its bytes from SOS on the source's, its EXIF the position.
    const bytes photo = camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 300 << 10);
    bytes expected;
    ASSERT_NO_FATAL_FAILURE(reference_output(photo, true, expected));
    expect_geotagged(photo, expected);
    const jpeg_layout layout = walk_segments(expected);
    ASSERT_FALSE(layout.segments.empty());
    exif_data_ptr doc = load(bytes(layout.segments[0].begin() + 4, layout.segments[0].end()));
    bytes lat(24), lon(24);
    exif_set_rational(lat.data(), EXIF_BYTE_ORDER_INTEL, {1, 10000000});
    exif_set_rational(lon.data(), EXIF_BYTE_ORDER_INTEL, {2, 10000000});
    for (bytes *b : {&lat, &lon})
        for (int i : {8, 16})
            exif_set_rational(b->data() + i, EXIF_BYTE_ORDER_INTEL, {0, 1});
    EXPECT_EQ(entry_data(doc.get(), EXIF_IFD_GPS, "GPSLatitude"), lat);
    EXPECT_EQ(entry_data(doc.get(), EXIF_IFD_GPS, "GPSLongitude"), lon);

    // A source replaced in place is a new file under the old name.
    auto inode = [](const fs::path &path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    // One image in flight, and four: each leaves whole sources, replaced in image order. The
    // outputs wait as anonymous files, so a SIGKILL leaves at most the one complete output
    // that was between its hidden name and the source's.
    for (const int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        auto dir = fresh_dir("batch" + std::to_string(jobs));
        const int count = 100;
        write_batch(dir, photo, count);
        std::map<std::string, ino_t> before;
        for (const std::string &name : list_dir(dir))
            before[name] = inode(dir / name);
        const int pid = start_tool({"--in-place", "-j", std::to_string(jobs), dir.string()});
        ASSERT_GT(pid, 0);
        // Kill once a few sources are replaced, while the run goes on.
        const int raw = signal_when(pid, SIGKILL, [&] {
            int replaced = 0;
            for (const auto &[name, ino] : before)
                replaced += inode(dir / name) != ino;
            return replaced >= 5;
        });
        ASSERT_TRUE(WIFSIGNALED(raw)) << "the run ended before it could be killed";

        int replaced = 0, temporaries = 0;
        bool original_seen = false;
        for (const std::string &name : list_dir(dir)) {
            SCOPED_TRACE(name);
            if (name.rfind(".pellmoro-", 0) == 0) {
                EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
                EXPECT_TRUE(read_file(dir / name) == expected);
                ++temporaries;
                continue;
            }
            ASSERT_EQ(before.count(name), 1u); // no other name made
            if (name == "DATA.TXT")
                continue;
            const bytes now = read_file(dir / name);
            if (now == expected) {
                ++replaced;
                EXPECT_FALSE(original_seen) << "replaced after an image that was not";
            } else {
                EXPECT_TRUE(now == photo) << "neither the original nor its geotagged version";
                original_seen = true;
            }
        }
        EXPECT_EQ(list_dir(dir).size() - static_cast<std::size_t>(temporaries), before.size());
        EXPECT_LE(temporaries, 1);
        EXPECT_GE(replaced, 5);
        EXPECT_LT(replaced, count);
    }
}

TEST(Faults, AFolderThatCannotTakeOutputsIsRefusedBeforeTheFirstImage) {
    std::string skip;
    auto photos = unprivileged_dir("photos", skip);
    if (photos.empty())
        GTEST_SKIP() << skip;
    auto out = unprivileged_dir("out", skip);
    ASSERT_FALSE(out.empty()) << skip;
    const std::string d = photos.string(), o = out.string();
    // The shim where a run as nobody can load it: the build folder may not be open to it.
    const fs::path shim = photos.parent_path() / "open_shim.so";
    fs::copy_file(OPEN_SHIM, shim, fs::copy_options::overwrite_existing);
    fs::permissions(shim, fs::perms(0755));
    const std::vector<std::string> no_anonymous =
        shim_env({"PELLMORO_SHIM_NO_TMPFILE=1"}, shim.string());
    const auto read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                           fs::perms::others_exec;
    struct folder_case {
        const char *name;
        std::vector<std::string> options; // before the photo folder
        std::vector<std::string> env;
        bool photos_writable, out_writable;
        const char *refused; // "d", "o", or null when the run goes on
    };
    const folder_case cases[] = {
        {"beside the photos", {}, {}, false, true, "d"},
        {"beside, without anonymous files", {}, no_anonymous, false, true, "d"},
        {"a dry run", {"-n"}, {}, false, true, "d"},
        {"a dry run without anonymous files", {"-n"}, no_anonymous, false, true, "d"},
        {"in place", {"--in-place"}, {}, false, true, "d"},
        {"in place, a dry run", {"--in-place", "-n"}, {}, false, true, "d"},
        {"an output folder", {"-o", o}, {}, true, false, "o"},
        {"an output folder, a dry run", {"-n", "-o", o}, {}, true, false, "o"},
        {"an output folder, without anonymous files", {"-o", o}, no_anonymous, true, false, "o"},
        {"read-only photos, an output folder that takes the outputs",
         {"-o", o},
         {},
         false,
         true,
         nullptr},
        {"without anonymous files, writable", {}, no_anonymous, true, true, nullptr},
    };
    run_options as_nobody;
    as_nobody.unprivileged = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &e : fs::directory_iterator(out))
            fs::remove(e.path());
        for (const auto &e : fs::directory_iterator(photos))
            fs::remove(e.path());
        three_photos(photos);
        const auto before = regular_files(photos);
        give_to_nobody(photos);
        std::vector<std::string> args = c.options;
        args.push_back(d);
        as_nobody.env = c.env;
        run_result r;
        {
            mode_while photo_mode(photos,
                                  c.photos_writable ? fs::status(photos).permissions() : read_only);
            mode_while out_mode(out, c.out_writable ? fs::status(out).permissions() : read_only);
            r = run_tool(args, as_nobody);
        }
        EXPECT_EQ(r.err, "");
        expect_unchanged(photos, before);
        const bool to_out = !c.options.empty() && c.options.back() == o;
        if (c.refused) {
            const std::string folder = std::string(c.refused) == "o" ? o : d;
            EXPECT_EQ(r.out,
                      header(3, 3) + "Could not write into " + folder + ": Permission denied\n");
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(list_dir(photos),
                      (std::vector<std::string>{"DATA.TXT", "a.jpg", "b.jpg", "c.jpg"}));
            EXPECT_TRUE(list_dir(out).empty());
            continue;
        }
        EXPECT_EQ(r.out, header(3, 3) + processing(d, "a.jpg", 1) + all_created_lines +
                             processing(d, "b.jpg", 2) + all_created_lines +
                             processing(d, "c.jpg", 3) + all_created_lines);
        EXPECT_EQ(r.status, 0);
        // Nothing of the trial is left: only the outputs.
        if (to_out) {
            EXPECT_EQ(list_dir(out), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
        } else {
            EXPECT_EQ(list_dir(photos),
                      (std::vector<std::string>{"DATA.TXT", "a.jpg", "b.jpg", "c.jpg", "out_a.jpg",
                                                "out_b.jpg", "out_c.jpg"}));
        }
    }
    {
        SCOPED_TRACE("an output folder made by the run that cannot take files");
        for (const auto &e : fs::directory_iterator(photos))
            fs::remove(e.path());
        three_photos(photos);
        give_to_nobody(photos);
        as_nobody.env = {};
        const mode_t old_mask = umask(0277); // the folder made is r-x for its owner
        run_result r = run_tool({"-o", d + "/new", d}, as_nobody);
        umask(old_mask);
        EXPECT_EQ(r.out, header(3, 3) + "Could not write into " + d + "/new: Permission denied\n");
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(list_dir(photos),
                  (std::vector<std::string>{"DATA.TXT", "a.jpg", "b.jpg", "c.jpg"}));
    }
}

namespace {

// A run of count copies of photo (write_batch) ended by signals, with its log in a file.
struct signalled_run {
    fs::path dir;
    std::string log;
    int raw = 0; // as waitpid gives it
};

// Starts the tool with the arguments in front of a fresh batch folder, sends the signals
// (a millisecond apart) once placed() of the folder reaches 3, and waits for the end.
signalled_run signal_batch(const std::vector<std::string> &args, const bytes &photo, int count,
                           const std::vector<int> &sigs,
                           const std::function<int(const fs::path &)> &placed) {
    signalled_run run;
    run.dir = fresh_dir("signalled");
    write_batch(run.dir, photo, count);
    const fs::path log = run.dir.parent_path() / "signalled.log";
    std::vector<std::string> all = args;
    all.push_back(run.dir.string());
    // Each photo's open waits 5 ms, so that the run lasts past the moment of the signal even
    // where the machine is busy with other work.
    const std::vector<std::string> slow = shim_env({"PELLMORO_SHIM_SLOW=5000"});
    const int pid = start_tool(all, slow, log.string());
    run.raw = signal_when(pid, sigs[0], [&] { return placed(run.dir) >= 3; });
    for (std::size_t i = 1; i < sigs.size(); ++i) {
        usleep(1000);
        kill(pid, sigs[i]);
    }
    run.log = read_text(log);
    return run;
}

// The count of images whose lines the log holds in full, the header first; -1 when it
// holds anything else (a line cut short, an image's lines in part).
int whole_images(const std::string &log, const std::string &dir, int count) {
    const std::vector<std::string> logs = batch_logs(dir, count);
    const auto k = std::find(logs.begin(), logs.end(), log);
    return k == logs.end() ? -1 : static_cast<int>(k - logs.begin());
}

} // namespace

TEST(Faults, ASignalEndsTheRunWithAWholeLogOfThePlacedImagesAndNoTemporary) {
    // Every image gets the same position, so every output (or replaced source) equals the
    // image geotagged alone.
    const bytes photo = camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 300 << 10);
    bytes beside, in_place;
    ASSERT_NO_FATAL_FAILURE(reference_output(photo, false, beside));
    ASSERT_NO_FATAL_FAILURE(reference_output(photo, true, in_place));

    struct trial {
        bool in_place;
        std::vector<int> sigs;
    };
    const trial trials[] = {{false, {SIGTERM}},        {false, {SIGINT}},         {false, {SIGHUP}},
                            {true, {SIGTERM}},         {true, {SIGINT}},          {true, {SIGHUP}},
                            {true, {SIGINT, SIGTERM}}, {false, {SIGINT, SIGTERM}}};
    const int count = 100;
    for (const trial &t : trials) {
        SCOPED_TRACE(std::string(t.in_place ? "in place, " : "beside, ") +
                     std::to_string(t.sigs[0]) + (t.sigs.size() > 1 ? " then 15" : ""));
        const bytes &expected = t.in_place ? in_place : beside;
        // The images put in place, by name: an output beside, or a source that changed.
        auto placed_names = [&](const fs::path &dir) {
            std::vector<std::string> names;
            for (const std::string &name : list_dir(dir))
                // In place, a replaced source is longer by its GPS entries: told by its size,
                // so that the poll is quick enough to land inside the run.
                if (t.in_place
                        ? name.rfind("img", 0) == 0 && fs::file_size(dir / name) != photo.size()
                        : name.rfind("out_", 0) == 0)
                    names.push_back(t.in_place ? name : name.substr(4));
            return names;
        };
        std::vector<std::string> args = {"-j", "8"};
        if (t.in_place)
            args.insert(args.begin(), "--in-place");
        const signalled_run run = signal_batch(args, photo, count, t.sigs, [&](const fs::path &d) {
            return static_cast<int>(placed_names(d).size());
        });
        ASSERT_TRUE(WIFSIGNALED(run.raw)) << "the run ended before the signal";
        EXPECT_TRUE(std::find(t.sigs.begin(), t.sigs.end(), WTERMSIG(run.raw)) != t.sigs.end());
        const std::vector<std::string> placed = placed_names(run.dir);
        const int logged = whole_images(run.log, run.dir.string(), count);
        ASSERT_GE(logged, 3) << run.log;
        EXPECT_LT(logged, count);
        // The log names the placed images, a prefix of them all, and no other.
        ASSERT_EQ(placed.size(), static_cast<std::size_t>(logged));
        for (int k = 0; k < logged; ++k) {
            SCOPED_TRACE(placed[static_cast<std::size_t>(k)]);
            EXPECT_EQ(placed[static_cast<std::size_t>(k)],
                      "img" + std::to_string(1000 + k) + ".jpg");
        }
        for (const std::string &name : list_dir(run.dir)) {
            SCOPED_TRACE(name);
            EXPECT_NE(name.rfind(".pellmoro-", 0), 0u); // no temporary left
            const bool is_output =
                t.in_place ? name.rfind("img", 0) == 0 &&
                                 std::find(placed.begin(), placed.end(), name) != placed.end()
                           : name.rfind("out_", 0) == 0;
            if (is_output) {
                EXPECT_TRUE(read_file(run.dir / name) == expected);
            } else if (name != "DATA.TXT") {
                EXPECT_TRUE(read_file(run.dir / name) == photo);
            }
        }
    }
}

TEST(Faults, ASignalEndsTheRunWhileAnOpenHangs) {
    // Where the file system makes no anonymous files, each output is created under a
    // registered name, holding the registry's lock; the shim makes that open hang, as on a
    // dead network mount. The signal thread waits for the lock only so long, then ends
    // the run all the same: it must not wait for good.
    const bytes photo = camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 1000);
    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        auto dir = fresh_dir("hung");
        write_batch(dir, photo, 20);
        const fs::path mark = dir.parent_path() / "hung.mark";
        fs::remove(mark);
        std::vector<std::string> env = no_tmpfile;
        env.push_back("PELLMORO_SHIM_HANG=.pellmoro-");
        env.push_back("PELLMORO_SHIM_HANG_MARK=" + mark.string());
        const int pid = start_tool({"-j", jobs, dir.string()}, env);
        ASSERT_GT(pid, 0);
        // The signal once an open hangs; the run is killed for good should it not end.
        int raw = 0;
        for (int i = 0; i < 20000 && !fs::exists(mark) && waitpid(pid, &raw, WNOHANG) == 0; ++i)
            usleep(1000);
        ASSERT_TRUE(fs::exists(mark)) << "no open hung";
        kill(pid, SIGTERM);
        bool ended = false;
        for (int i = 0; i < 10000 && !ended; ++i) {
            ended = waitpid(pid, &raw, WNOHANG) == pid;
            usleep(1000);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
        }
        ASSERT_TRUE(ended) << "the signal did not end the run";
        ASSERT_TRUE(WIFSIGNALED(raw));
        EXPECT_EQ(WTERMSIG(raw), SIGTERM);
    }
}
