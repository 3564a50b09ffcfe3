// The copy of a stretch of the source into the output: by splice, by read and write where
// the thread has no pipe, and through the pipe by read where the output takes no splice.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "geotag/jpeg/tail_copy.h"

namespace fs = std::filesystem;

namespace {

enum class way { splice, no_pipe, append_output };

struct copy_run {
    std::string error;
    bytes output;
};

// Copies in a new thread, so that it starts without a pipe and buffer of its own. With
// no_pipe no descriptor can be opened while it copies, so that no pipe can be made.
copy_run copy_in_new_thread(const fs::path &source, off_t offset, std::uint64_t length, bool to_end,
                            way how) {
    const fs::path output = source.parent_path() / "out";
    copy_run run;
    std::thread([&] {
        const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
        const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
        const int out =
            open(output.c_str(), how == way::append_output ? flags | O_APPEND : flags, 0600);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
        if (how == way::no_pipe) {
            const rlimit none{0, old.rlim_max};
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
        }
        run.error = copy_tail(in, offset, length, to_end, out);
        setrlimit(RLIMIT_NOFILE, &old);
        close(in);
        close(out);
    }).join();
    run.output = read_file(output);
    return run;
}

bytes pattern(std::size_t size) {
    bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<unsigned char>(i * 131 + i / 251);
    return b;
}

} // namespace

TEST(TailCopy, CopiesTheStretchEveryWayAndNoticesASourceThatIsShorter) {
    const std::size_t size = (3 << 20) + 12345; // several chunks, the last one short
    const bytes source = pattern(size);
    const auto dir = fresh_dir("tail-copy");
    write_file(dir / "in", source);
    struct copy_case {
        const char *name;
        off_t offset;
        std::uint64_t length;
        bool to_end;
        bool shorter; // the source ends before length bytes
    };
    const copy_case cases[] = {
        {"the rest, counted", 777, size - 777, false, false},
        {"a stretch in the middle", 4096, (1 << 20) + 1, false, false},
        {"to the end, past the count", 777, 100, true, false},
        {"nothing", 777, 0, false, false},
        {"one byte more than there is", 777, size - 777 + 1, false, true},
        {"to the end, more than there is", 777, size, true, true},
        {"from the end on", static_cast<off_t>(size), 1, false, true},
    };
    for (way how : {way::splice, way::no_pipe, way::append_output})
        for (const copy_case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", way " + std::to_string(static_cast<int>(how)));
            const copy_run run = copy_in_new_thread(dir / "in", c.offset, c.length, c.to_end, how);
            if (c.shorter) {
                EXPECT_EQ(run.error, "the source changed while it was copied");
                continue;
            }
            EXPECT_EQ(run.error, "");
            const std::size_t end = c.to_end ? size : static_cast<std::size_t>(c.offset) + c.length;
            EXPECT_TRUE(run.output == bytes(source.begin() + c.offset, source.begin() + end));
        }
}

TEST(TailCopy, AFailedWriteLeavesNothingBehindForTheThreadsNextCopy) {
    const bytes source = pattern(200000);
    const auto dir = fresh_dir("tail-copy-fail");
    write_file(dir / "in", source);
    write_file(dir / "out", {});
    std::string first, second;
    std::thread([&] {
        const int in = open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC);
        const int read_only = open((dir / "out").c_str(), O_RDONLY | O_CLOEXEC);
        first = copy_tail(in, 0, source.size(), false, read_only);
        close(read_only);
        const int out = open((dir / "out").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        second = copy_tail(in, 1000, 5000, false, out);
        close(out);
        close(in);
    }).join();
    EXPECT_EQ(first, "cannot write the output: Bad file descriptor");
    EXPECT_EQ(second, "");
    EXPECT_TRUE(read_file(dir / "out") == bytes(source.begin() + 1000, source.begin() + 6000));
}
