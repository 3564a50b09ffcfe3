// Several images in flight: the same lines, status and files as one at a time, outputs
// placed in image order, and outputs that share the source's extents where the file
// system can.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "fixtures.h"

namespace fs = std::filesystem;

namespace {

// A folder of photos, some of which are skipped: not a JPEG, cut short, and one whose
// out_ name is itself an image.
void mixed_folder(const fs::path &dir, int count) {
    std::string data;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img_%03d.jpg", i);
        const ExifByteOrder order = i % 2 ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL;
        bytes photo = camera_jpeg(order, i % 3 ? "Cam" : "YDXJ 2", 20000 + 997 * i);
        if (i % 7 == 3)
            photo = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
        if (i % 11 == 5)
            photo.resize(30);
        write_file(dir / name, photo);
        data += std::to_string(i * 1000 - 5000) + "," + std::to_string(7 - i * 333) + "\n";
    }
    write_file(dir / "out_img_000.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Old", 100));
    write_file(dir / "out_img_000.jpg.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Old", 100));
    data += "1,1\n2,2\n";
    write_data(dir, data);
}

} // namespace

TEST(Jobs, ManyInFlightPrintWriteAndEndAsOneAtATime) {
    auto one = fresh_dir("one"), many = fresh_dir("many");
    mixed_folder(one, 40);
    mixed_folder(many, 40);
    const run_result a = run_tool({"-j", "1", one.string()});
    EXPECT_EQ(a.status, 253);
    EXPECT_NE(a.out.find("Skipping"), std::string::npos);
    for (const char *jobs : {"2", "8", "64"}) {
        SCOPED_TRACE(jobs);
        for (const std::string &name : list_dir(many))
            if (name.rfind("out_", 0) == 0 && name != "out_img_000.jpg" &&
                name != "out_img_000.jpg.jpg")
                fs::remove(many / name);
        const run_result b = run_tool({"--jobs", jobs, many.string()});
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(replace_all(b.out, many.string(), one.string()), a.out);
        EXPECT_TRUE(files_of(many) == files_of(one));
    }
    // Quiet and dry runs too.
    for (const char *option : {"-q", "-n"}) {
        SCOPED_TRACE(option);
        auto dry_one = fresh_dir(std::string("one") + option);
        auto dry_many = fresh_dir(std::string("many") + option);
        mixed_folder(dry_one, 20);
        mixed_folder(dry_many, 20);
        const run_result c = run_tool({option, "-j", "1", dry_one.string()});
        const run_result d = run_tool({option, "-j", "6", dry_many.string()});
        EXPECT_EQ(replace_all(d.out, dry_many.string(), dry_one.string()), c.out);
        EXPECT_EQ(d.status, c.status);
    }
}

TEST(Jobs, FewerInFlightWhereTheOpenFileLimitLeavesNoRoom) {
    // Each image in flight holds its source and its output open: 64 of them under a limit
    // of 40 descriptors would skip images that one at a time geotags.
    auto one = fresh_dir("one"), many = fresh_dir("many");
    mixed_folder(one, 60);
    mixed_folder(many, 60);
    run_options limited;
    limited.open_file_limit = 40;
    const run_result a = run_tool({"-j", "1", one.string()}, limited);
    const run_result b = run_tool({"-j", "64", many.string()}, limited);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.out.find("Too many open files"), std::string::npos);
    EXPECT_EQ(replace_all(b.out, many.string(), one.string()), a.out);
    EXPECT_TRUE(files_of(many) == files_of(one));
}

TEST(Jobs, RefusesACountOfJobsOutsideOneTo64) {
    auto dir = fresh_dir("refused");
    write_file(dir / "a.jpg", camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 100));
    write_data(dir, "1,2\n");
    for (const char *value : {"0", "65", "-1", "1.5", "abc", "", " 4", "4x", "99999999999999"}) {
        SCOPED_TRACE(value);
        const run_result r = run_tool({"-j", value, dir.string()});
        EXPECT_EQ(r.out, std::string("Not a number of jobs from 1 to 64: ") + value + "\n");
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"DATA.TXT", "a.jpg"}));
    }
    EXPECT_EQ(run_tool({"--jobs=64", dir.string()}).status, 0);
}

TEST(Jobs, AKilledRunLeavesTheOutputsOfAPrefixOfTheImages) {
    auto dir = fresh_dir("killed");
    const bytes photo = camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 300 << 10);
    std::string data;
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%03d.jpg", i);
        names.push_back(name);
        write_file(dir / name, photo);
        data += "1,2\n";
    }
    write_data(dir, data);
    const int pid = start_tool({"-j", "8", dir.string()});
    ASSERT_GT(pid, 0);
    const int raw = signal_when(pid, SIGKILL, [&] { return fs::exists(dir / "out_p009.jpg"); });
    ASSERT_TRUE(WIFSIGNALED(raw)) << "the run ended before it could be killed";
    // out_ files for p000 up to some image, complete, and none behind; nothing else.
    const bytes expected = [&] {
        auto ref = fresh_dir("reference");
        write_file(ref / "p.jpg", photo);
        write_data(ref, "1,2\n");
        EXPECT_EQ(run_tool({ref.string()}).status, 0);
        return read_file(ref / "out_p.jpg");
    }();
    std::size_t placed = 0;
    while (placed < names.size() && fs::exists(dir / ("out_" + names[placed])))
        ++placed;
    EXPECT_GE(placed, 10u);
    EXPECT_LT(placed, names.size());
    for (std::size_t i = 0; i < placed; ++i)
        EXPECT_TRUE(read_file(dir / ("out_" + names[i])) == expected) << names[i];
    EXPECT_EQ(list_dir(dir).size(), 1 + names.size() + placed); // no temporary, no gap
}

namespace {

// An XFS file system on a loop image, mounted for the test and gone with it; empty, with
// the reason, where this machine cannot make one (no root, no mkfs.xfs, no loop devices).
struct xfs_mount {
    fs::path image, dir;
    std::string skip;
    explicit xfs_mount(const fs::path &base) {
        if (geteuid() != 0) {
            skip = "mounting a loop image needs root";
            return;
        }
        if (std::system("command -v mkfs.xfs > /dev/null 2>&1") != 0) {
            skip = "mkfs.xfs (xfsprogs) is not installed";
            return;
        }
        image = base / "xfs.img";
        dir = base / "mnt";
        fs::create_directories(dir);
        const std::string make = "truncate -s 320M " + quoted(image.string()) +
                                 " && mkfs.xfs -q -f -m reflink=1 " + quoted(image.string()) +
                                 " > /dev/null 2>&1 && mount -o loop " + quoted(image.string()) +
                                 " " + quoted(dir.string()) + " > /dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            skip = "an XFS loop image cannot be mounted here";
            dir.clear();
        }
    }
    ~xfs_mount() {
        if (!dir.empty())
            umount2(dir.c_str(), MNT_DETACH);
        if (!image.empty())
            fs::remove(image);
    }
};

// The bytes of the file's extents that are shared with another file (FIEMAP).
std::uint64_t shared_bytes(const fs::path &path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    constexpr unsigned count = 256;
    std::vector<unsigned char> buffer(sizeof(fiemap) + count * sizeof(fiemap_extent));
    auto *map = reinterpret_cast<fiemap *>(buffer.data());
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = count;
    std::uint64_t shared = 0;
    if (ioctl(fd, FS_IOC_FIEMAP, map) == 0)
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
            if (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED)
                shared += map->fm_extents[i].fe_length;
    close(fd);
    return shared;
}

} // namespace

TEST(Jobs, OutputsShareTheSourcesExtentsWhereTheFileSystemCan) {
    xfs_mount xfs(fresh_dir("xfs"));
    if (!xfs.skip.empty())
        GTEST_SKIP() << xfs.skip;
    const fs::path dir = xfs.dir / "photos";
    fs::create_directories(dir);
    std::string data;
    std::vector<bytes> photos;
    for (int i = 0; i < 6; ++i) {
        // Exif segments of several sizes, and one photo without EXIF data.
        bytes photo =
            i == 5 ? concat({soi, jfif_segment(), segment(0xDB, bytes(65, 2)), scan_data(2u << 20)})
                   : camera_jpeg(i % 2 ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL,
                                 std::string(1 + 40 * i, 'M').c_str(), (2u << 20) + i);
        photos.push_back(photo);
        write_file(dir / ("p" + std::to_string(i) + ".jpg"), photo);
        data += std::to_string(i) + ",-" + std::to_string(i) + "\n";
    }
    write_data(dir, data);
    sync();
    struct statvfs before, after;
    ASSERT_EQ(statvfs(dir.c_str(), &before), 0);
    const run_result r = run_tool({dir.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    sync();
    ASSERT_EQ(statvfs(dir.c_str(), &after), 0);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const fs::path out = dir / ("out_p" + std::to_string(i) + ".jpg");
        const bytes written = read_file(out);
        const jpeg_layout in = walk_segments(photos[static_cast<std::size_t>(i)]);
        const jpeg_layout got = walk_segments(written);
        // Everything from SOS on is the source's, and lies at the same offset within a
        // page; all but the first page of it is shared.
        ASSERT_GT(got.sos, 0u);
        EXPECT_EQ(got.sos % 4096, in.sos % 4096);
        EXPECT_TRUE(bytes(written.begin() + static_cast<long>(got.sos), written.end()) ==
                    bytes(photos[static_cast<std::size_t>(i)].begin() + static_cast<long>(in.sos),
                          photos[static_cast<std::size_t>(i)].end()));
        EXPECT_GT(shared_bytes(out), written.size() - 2 * 4096);
        exif_data_ptr doc = load(
            bytes(got.segments[i == 5 ? 1 : 0].begin() + 4, got.segments[i == 5 ? 1 : 0].end()));
        EXPECT_EQ(entry_data(doc.get(), EXIF_IFD_GPS, "GPSLongitudeRef"), text(i == 0 ? "E" : "W"));
    }
    // Photos on another file system than the output folder share nothing: no padding, the
    // outputs as those written to the photos' own file system.
    auto elsewhere = fresh_dir("ext");
    for (int i = 0; i < 6; ++i)
        fs::copy_file(dir / ("p" + std::to_string(i) + ".jpg"),
                      elsewhere / ("p" + std::to_string(i) + ".jpg"));
    write_data(elsewhere, data);
    ASSERT_EQ(run_tool({"-o", (xfs.dir / "across").string(), elsewhere.string()}).status, 0);
    ASSERT_EQ(run_tool({"-o", (elsewhere / "same").string(), elsewhere.string()}).status, 0);
    for (int i = 0; i < 6; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        EXPECT_TRUE(read_file(xfs.dir / "across" / name) == read_file(elsewhere / "same" / name))
            << name;
    }
    // Six outputs of 2 MB took far less new space than their size.
    const std::uint64_t used =
        (before.f_bfree - after.f_bfree) * static_cast<std::uint64_t>(before.f_frsize);
    EXPECT_LT(used, 1u << 20);
}
