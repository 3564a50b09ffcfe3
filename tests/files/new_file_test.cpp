// New files written whole and linked into place: the bytes, no temporary left, and a file
// that is there never replaced.
#include <csignal>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/new_file.h"
#include "fixtures.h"

namespace fs = std::filesystem;

// Both ways of making the file, told apart by the last argument of write_new_file, must end in the
// same result, so the whole sequence runs once for each in a folder of its own.
TEST(NewFile, WritesWholeAndLeavesNoTemporary) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "anonymous");
        const fs::path dir = fresh_dir(named ? "new_file_named" : "new_file_anonymous");
        const std::string path = (dir / "map.html").string();
        ASSERT_EQ(check_new_file(path), "");
        // The mask is set here so that the mode checked below doesn't depend on the caller's: 0666
        // under 027 gives 0640. It belongs to the whole process, so it is put back before an
        // assertion can leave the test.
        const mode_t old_mask = umask(027);
        const std::string error = write_new_file(path, std::string(100000, 'x') + "end", named);
        umask(old_mask);
        ASSERT_EQ(error, "");
        EXPECT_EQ(read_text(path), std::string(100000, 'x') + "end");
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"map.html"});
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(check_new_file(path), "it exists already");
    }
}

TEST(NewFile, NeverReplacesWhatIsThere) {
    const fs::path dir = fresh_dir("new_file_there");
    write_file(dir / "taken.gpx", {'o', 'l', 'd'});
    // The link's target doesn't exist, so a check that follows links would call the path free. The
    // link itself has to count as taken.
    fs::create_symlink("nowhere", dir / "dangling.gpx");
    fs::create_directory(dir / "folder.gpx");
    for (const char *name : {"taken.gpx", "dangling.gpx", "folder.gpx"}) {
        for (bool named : {false, true}) {
            SCOPED_TRACE(std::string(name) + (named ? " named" : " anonymous"));
            const std::string path = (dir / name).string();
            EXPECT_EQ(check_new_file(path), "it exists already");
            // The write has to refuse by itself, whatever an earlier check said, because a file
            // can appear between the two calls.
            EXPECT_EQ(write_new_file(path, "new", named), "it exists already");
        }
    }
    EXPECT_EQ(read_text(dir / "taken.gpx"), "old");
    EXPECT_EQ(fs::read_symlink(dir / "dangling.gpx"), "nowhere");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"dangling.gpx", "folder.gpx", "taken.gpx"}));
}

TEST(NewFile, RefusesAFolderThatIsNot) {
    const fs::path dir = fresh_dir("new_file_no_folder");
    write_file(dir / "plain", {'x'});
    EXPECT_EQ(check_new_file((dir / "missing" / "map.html").string()),
              "cannot look at its folder: No such file or directory");
    // Here the parent is a plain file, so looking up the path itself fails with ENOTDIR. With a
    // missing parent the error is ENOENT, and the message names the folder instead.
    EXPECT_EQ(check_new_file((dir / "plain" / "map.html").string()),
              "cannot look at it: Not a directory");
    for (bool named : {false, true})
        EXPECT_NE(write_new_file((dir / "missing" / "map.html").string(), "x", named), "");
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"plain"});
}

// A write that fails part way (here at the file size limit, as on a full disk) leaves
// nothing: no file at the path, no temporary.
TEST(NewFile, AFailedWriteLeavesNothing) {
    const fs::path dir = fresh_dir("new_file_too_large");
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
    // EFBIG, which the function can report.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_limit;
    // Only the soft limit is lowered: without privileges a process can't raise its hard limit
    // again, and the restore below would fail.
    limit.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The errors are kept, false at index 0 and true at 1, and compared once the limit is
    // restored, because the test's own output to a file would fall under it too.
    std::string errors[2];
    for (bool named : {false, true})
        errors[named] = write_new_file((dir / "map.html").string(), std::string(10000, 'x'), named);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    for (const std::string &error : errors)
        EXPECT_EQ(error, "cannot write it: File too large");
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{});
}
