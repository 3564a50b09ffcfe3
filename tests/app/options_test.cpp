// Runs of the built tool with its options: dry runs, an output folder, images replaced in
// place, kept dates, a given altitude, quiet runs, the command line's errors, a closed
// standard output and the hints when the counts differ.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include <gtest/gtest.h>
#include <libexif/exif-utils.h>

#include "fixtures.h"

namespace fs = std::filesystem;

namespace {

const std::string mismatch = "The number of JPEG files should match the number of location "
                             "points.\n";
const std::string usage_lines =
    "Usage: pellmoro folder\n"
    "  folder should contain a file called DATA.TXT and the images to process\n";
const std::string not_a_jpeg = "not a JPEG file";
// Offset 2 is the first byte behind the two-byte start marker, where the Exif segment of
// cut_short() begins.
const std::string cut_short_why =
    "malformed JPEG: the segment runs past the end of the file at offset 2";

// Everything below the folder, by relative path: a file's bytes, a link's target, or a
// mark for a folder.
std::map<std::string, bytes> snapshot(const fs::path &dir) {
    // Two snapshots are equal only if the same names exist with the same kind and content. Times
    // and permissions are not part of it, so tests that care about those call stat themselves.
    std::map<std::string, bytes> all;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        // Links are asked for first, because the other tests follow them: a link to a folder would
        // pass for a folder, and a broken one would be read as a file. A link to a.jpg is kept as
        // "link:a.jpg".
        if (e.is_symlink()) {
            const std::string target = fs::read_symlink(e.path()).string();
            all[name] = concat({text("link:"), text(target)});
        } else if (e.is_directory()) {
            all[name] = text("folder");
        } else {
            all[name] = read_file(e.path());
        }
    }
    return all;
}

// Made on first use: the fixture library's own constants are set up with its file.
const bytes &photo() {
    static const bytes b = camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 1000);
    return b;
}
const bytes not_jpeg = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
// The photo cut inside its Exif segment.
const bytes &cut_short() {
    // The 30 bytes are the 2 of the start marker, 4 of the segment's marker and length, and 24 of
    // its content, so the length still announces more than the file has.
    static const bytes b(photo().begin(), photo().begin() + 30);
    return b;
}

// A photo of the model that the tool writes into in place: its GPS IFD holds all six
// entries, the altitude 99 m below sea level.
bytes reusing_photo(ExifByteOrder order) {
    document_ptr doc = new_document(order, text("YDXJ 2"));
    // The ASCII entries count 2 for the letter and its closing zero. With S and W the 9
    // ten-millionths are read as -0.0000009, the position that the tool reports as replaced.
    add_entry(doc.get(), EXIF_IFD_GPS, tag("GPSLatitudeRef"), EXIF_FORMAT_ASCII, 2, text("S"));
    add_entry(doc.get(), EXIF_IFD_GPS, tag("GPSLatitude"), EXIF_FORMAT_RATIONAL, 3,
              degrees(order, 9));
    add_entry(doc.get(), EXIF_IFD_GPS, tag("GPSLongitudeRef"), EXIF_FORMAT_ASCII, 2, text("W"));
    add_entry(doc.get(), EXIF_IFD_GPS, tag("GPSLongitude"), EXIF_FORMAT_RATIONAL, 3,
              degrees(order, 9));
    // A reference of 1 means below sea level, so a run that reuses this entry shows whether it
    // rewrote the reference or left it.
    add_entry(doc.get(), EXIF_IFD_GPS, tag("GPSAltitudeRef"), EXIF_FORMAT_BYTE, 1, {1});
    add_entry(doc.get(), EXIF_IFD_GPS, tag("GPSAltitude"), EXIF_FORMAT_RATIONAL, 1,
              rational(order, 99, 1));
    // The parentheses of bytes(65, 2) matter: they give 65 bytes of value 2, where braces would
    // give the two bytes 65 and 2.
    return concat(
        {soi, segment(0xE1, save(doc.get())), segment(0xDB, bytes(65, 2)), scan_data(1000)});
}

// The document of the image's first segment, its Exif segment.
exif_data_ptr exif_of(const bytes &jpeg) {
    // With no segment found, load gets no bytes instead of this function reading the front of an
    // empty list.
    jpeg_layout layout = walk_segments(jpeg);
    if (layout.segments.empty())
        return load({});
    const bytes &app1 = layout.segments[0];
    // The first 4 bytes are the segment's marker and length; the document starts behind them.
    // Nothing checks that the first segment is the Exif one, so this suits images that put it
    // first, as those made here do.
    return load(bytes(app1.begin() + 4, app1.end()));
}

// The output is the source with the position n, n in its EXIF data, and every byte from SOS
// on is the source's.
void expect_geotagged(const bytes &source, const bytes &output, int n) {
    // The Exif segment changes its length, so the scan starts at a different offset in each file
    // and both have to be walked. The altitude is not compared here; tests that set it look at it
    // themselves.
    jpeg_layout in = walk_segments(source), out = walk_segments(output);
    // A failed ASSERT leaves this function only, and the calling test goes on. An offset of 0
    // would make the comparison below start at the first byte of the file.
    ASSERT_GT(in.sos, 0u);
    ASSERT_GT(out.sos, 0u);
    EXPECT_TRUE(bytes(source.begin() + static_cast<long>(in.sos), source.end()) ==
                bytes(output.begin() + static_cast<long>(out.sos), output.end()));
    exif_data_ptr doc = exif_of(output);
    // The expected bytes are built in the output's own byte order, since the entries are compared
    // raw. The number n counts ten-millionths of a degree, as in DATA.TXT.
    const ExifByteOrder order = exif_data_get_byte_order(doc.get());
    EXPECT_EQ(entry_data(doc.get(), EXIF_IFD_GPS, "GPSLatitude"),
              degrees(order, static_cast<ExifLong>(n)));
    EXPECT_EQ(entry_data(doc.get(), EXIF_IFD_GPS, "GPSLongitude"),
              degrees(order, static_cast<ExifLong>(n)));
}

// Sets the process's umask while it lives; the tool's runs inherit it.
struct umask_while {
    mode_t old;
    // umask sets the new mask and returns the former one, so one call does both. The mask belongs
    // to the whole process: files that a test writes while this lives get it too, and the
    // destructor gives it back even when an ASSERT leaves the block.
    explicit umask_while(mode_t mask) : old(umask(mask)) {}
    ~umask_while() { umask(old); }
};

using setup = std::function<void(const fs::path &)>;
using arguments = std::function<std::vector<std::string>(const std::string &)>;

} // namespace

// Each case is set up twice, in one folder for a real run and in another for the dry one. The real
// run's lines, with its path exchanged, are then the expectation for the dry run, so the table
// needs only a status.
TEST(Options, ADryRunPrintsWhatARealRunDoesAndWritesNothing) {
    // a.jpg geotagged, b.jpg not a JPEG, c.jpg cut short, d.jpg with its out_ name taken
    // by a photo that is geotagged itself.
    const setup mixed = [](const fs::path &dir) {
        write_file(dir / "a.jpg", photo());
        write_file(dir / "b.jpg", not_jpeg);
        write_file(dir / "c.jpg", cut_short());
        write_file(dir / "d.jpg", photo());
        write_file(dir / "out_d.jpg", camera_jpeg(EXIF_BYTE_ORDER_MOTOROLA, "Other", 100));
        // Five points for five images, out_d.jpg being counted as an image too. Beside the sources
        // b.jpg, c.jpg and d.jpg fail, while a.jpg and out_d.jpg are written: 3 of 5, status 253.
        write_data(dir, "1,1\n2,2\n3,3\n4,4\n5,5\n");
    };
    const setup two = [](const fs::path &dir) {
        write_file(dir / "a.jpg", photo());
        write_file(dir / "b.jpg", camera_jpeg(EXIF_BYTE_ORDER_MOTOROLA, "YDXJ 2", 1000));
        write_data(dir, "1,1\n2,2\n");
    };
    const setup two_and_taken = [two](const fs::path &dir) {
        two(dir);
        fs::create_directory(dir / "geotagged");
        // Only one of the two names is taken, so b.jpg is still written and the real run leaves a
        // change to compare.
        write_file(dir / "geotagged" / "a.jpg", not_jpeg);
    };
    struct dry_case {
        const char *name;
        setup make;
        arguments args;
        int status;
    };
    // A case that ends in 0 or 253 must write at least one file in its real run, as the loop
    // checks at its end. The last case, whose output folder cannot be made, ends in 255 and is
    // exempt.
    const dry_case cases[] = {
        {"beside the sources", mixed, [](const std::string &d) { return std::vector{d}; }, 253},
        {"quiet", mixed,
         [](const std::string &d) {
             return std::vector<std::string>{"-q", d};
         },
         253},
        {"a missing output folder", two,
         [](const std::string &d) {
             return std::vector<std::string>{"--output-dir", d + "/geotagged", d};
         },
         0},
        {"an output folder whose name is taken", two_and_taken,
         [](const std::string &d) {
             return std::vector<std::string>{"-o", d + "/geotagged", d};
         },
         253},
        {"in place", mixed,
         [](const std::string &d) {
             return std::vector<std::string>{"--in-place", d};
         },
         253},
        {"an output folder whose parent is missing", two,
         [](const std::string &d) {
             return std::vector<std::string>{"-o", d + "/none/geotagged", d};
         },
         255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto real = fresh_dir("real"), dry = fresh_dir("dry");
        c.make(real);
        c.make(dry);
        // Paths are relative and both folders were made alike, so this one snapshot also serves as
        // the state of the real folder before its run.
        const auto before = snapshot(dry);
        struct stat folder_before, folder_after;
        // Read after make, which changes the folder's time itself by adding names.
        ASSERT_EQ(stat(dry.c_str(), &folder_before), 0);
        std::vector<std::string> dry_args = c.args(dry.string());
        // The front is the one place that fits every case: further back it could come between -o
        // and its value and be taken for the folder's name.
        dry_args.insert(dry_args.begin(), "--dry-run");
        run_result r = run_tool(c.args(real.string()));
        run_result n = run_tool(dry_args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(n.status, r.status);
        // The output folders of the cases lie below the photo folder, so exchanging this one path
        // adapts their lines too.
        const std::string lines = replace_all(r.out, real.string(), dry.string());
        // A run that stops before the images ends with its error, dry or not; the closing line is
        // printed for 0 and 253.
        const std::string closing = r.status == 255 ? "" : "Dry run: nothing was written.\n";
        EXPECT_EQ(n.out, lines + closing);
        EXPECT_EQ(n.err, "");
        EXPECT_TRUE(snapshot(dry) == before);
        // Not even a name made and removed again: the folder's time stays as it was.
        ASSERT_EQ(stat(dry.c_str(), &folder_after), 0);
        EXPECT_EQ(folder_after.st_mtim.tv_nsec, folder_before.st_mtim.tv_nsec);
        EXPECT_EQ(folder_after.st_mtim.tv_sec, folder_before.st_mtim.tv_sec);
        // The real run wrote something, so the dry run had something to leave out.
        EXPECT_TRUE(r.status == 255 || snapshot(real) != before);
    }
    // The short option, and the lines in full: the comparison above alone would also pass
    // with the same wrong lines in both runs.
    auto dir = fresh_dir("short");
    mixed(dir);
    const auto before = snapshot(dir);
    const std::string d = dir.string();
    run_result n = run_tool({"-n", d});
    EXPECT_EQ(n.out, header(5, 5) + processing(d, "a.jpg", 1) + all_created_lines +
                         processing(d, "b.jpg", 2) + skipping(d, "b.jpg", not_a_jpeg) +
                         processing(d, "c.jpg", 3) + skipping(d, "c.jpg", cut_short_why) +
                         processing(d, "d.jpg", 4) +
                         skipping(d, "d.jpg", "its output would replace the image out_d.jpg") +
                         processing(d, "out_d.jpg", 5) + all_created_lines +
                         "3 of 5 images could not be geotagged.\n"
                         "Dry run: nothing was written.\n");
    EXPECT_EQ(n.status, 253);
    EXPECT_TRUE(snapshot(dir) == before);
}

TEST(Options, AnOutputFolderHoldsEachOutputUnderItsSourcesName) {
    const bytes b = camera_jpeg(EXIF_BYTE_ORDER_MOTOROLA, "YDXJ 2", 1000);
    {
        SCOPED_TRACE("a missing folder is made");
        auto dir = fresh_dir("photos");
        const std::string d = dir.string(), out = d + "-geotagged";
        // The folder lies beside the one that fresh_dir made, so one left by an earlier run of the
        // tests would still be there, and its files would count as taken.
        fs::remove_all(out);
        write_file(dir / "a.jpg", photo());
        write_file(dir / "b.jpg", b);
        write_data(dir, "1,1\n2,2\n");
        const auto before = snapshot(dir);
        run_result r = run_tool({"-o", out, d});
        EXPECT_EQ(r.out, header(2, 2) + processing(d, "a.jpg", 1) + all_created_lines +
                             processing(d, "b.jpg", 2) + all_created_lines);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(snapshot(dir) == before);
        EXPECT_EQ(list_dir(out), (std::vector<std::string>{"a.jpg", "b.jpg"}));
        expect_geotagged(photo(), read_file(out + "/a.jpg"), 1);
        expect_geotagged(b, read_file(out + "/b.jpg"), 2);
    }
    {
        SCOPED_TRACE("names taken in an existing folder are not replaced");
        auto dir = fresh_dir("photos");
        auto out = fresh_dir("existing");
        const std::string d = dir.string(), o = out.string();
        write_file(dir / "a.jpg", photo());
        write_file(dir / "b.jpg", b);
        write_file(dir / "c.jpg", photo());
        write_data(dir, "1,1\n2,2\n3,3\n");
        write_file(out / "a.jpg", not_jpeg);
        // A link to nothing: a check that follows links finds no file here, and a write through it
        // would create "missing". The name has to count as taken all the same.
        fs::create_symlink(out / "missing", out / "c.jpg");
        write_file(out / "other.jpg", not_jpeg);
        run_result r = run_tool({d, "--output-dir", o});
        // The created lines stand before the skip for a.jpg and c.jpg, unlike for a file that is
        // no JPEG: that an output exists is reported after the image's data was worked on.
        EXPECT_EQ(r.out, header(3, 3) + processing(d, "a.jpg", 1) + all_created_lines +
                             skipping(d, "a.jpg", "its output " + o + "/a.jpg exists") +
                             processing(d, "b.jpg", 2) + all_created_lines +
                             processing(d, "c.jpg", 3) + all_created_lines +
                             skipping(d, "c.jpg", "its output " + o + "/c.jpg exists") +
                             "2 of 3 images could not be geotagged.\n");
        EXPECT_EQ(r.status, 253);
        EXPECT_EQ(list_dir(out),
                  (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "other.jpg"}));
        EXPECT_TRUE(read_file(out / "a.jpg") == not_jpeg);
        EXPECT_TRUE(fs::is_symlink(out / "c.jpg"));
        EXPECT_FALSE(fs::exists(out / "missing"));
        expect_geotagged(b, read_file(out / "b.jpg"), 2);
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"DATA.TXT", "a.jpg", "b.jpg", "c.jpg"}));
    }
    {
        SCOPED_TRACE("counts that differ leave no folder");
        auto dir = fresh_dir("photos");
        const std::string d = dir.string();
        write_file(dir / "a.jpg", photo());
        write_file(dir / "b.jpg", b);
        write_data(dir, "1,1\n");
        // The folder may be made only once the counts agree, or a refused run would leave an empty
        // one behind.
        run_result r = run_tool({"-o", d + "/geotagged", d});
        EXPECT_EQ(r.out, header(1, 2) + mismatch);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"DATA.TXT", "a.jpg", "b.jpg"}));
    }
}

TEST(Options, AnOutputFolderThatCannotBeUsedWritesNothing) {
    auto dir = fresh_dir("photos");
    const std::string d = dir.string();
    // The link lies in another folder, so that it is no entry of the photo folder and not part of
    // the snapshot.
    const std::string link = fresh_dir("links").string() + "/photos";
    fs::create_directory_symlink(dir, link);
    write_file(dir / "a.jpg", photo());
    // A regular file that is later given as the output folder. Its name has no jpg in it, so the
    // count stays at one image for one point.
    write_file(dir / "notes", not_jpeg);
    write_data(dir, "1,1\n");
    const auto before = snapshot(dir);
    struct refused_case {
        std::string dir;
        std::string out;
    };
    // The first three name the photo folder in different spellings, so comparing the text of the
    // paths would not do. They are refused before any line about DATA.TXT; a folder that cannot be
    // made is reported after the header, when the counts have been found to agree.
    const refused_case cases[] = {
        {d + "/.", "The output folder " + d + "/. is the photo folder: nothing was written.\n"},
        {link, "The output folder " + link + " is the photo folder: nothing was written.\n"},
        {d, "The output folder " + d + " is the photo folder: nothing was written.\n"},
        {d + "/none/geotagged", header(1, 1) + "Could not create the output folder " + d +
                                    "/none/geotagged: No such file or directory\n"},
        {d + "/notes",
         header(1, 1) + "Could not create the output folder " + d + "/notes: Not a directory\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dir);
        run_result r = run_tool({"-o", c.dir, d});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(snapshot(dir) == before);
    }
}

TEST(Options, InPlaceReplacesEachSourceAndKeepsItsPermissions) {
    auto dir = fresh_dir("photos");
    auto elsewhere = fresh_dir("elsewhere");
    const std::string d = dir.string();
    const bytes b = camera_jpeg(EXIF_BYTE_ORDER_MOTOROLA, "YDXJ 2", 1000);
    write_file(dir / "a.jpg", photo());
    write_file(dir / "b.jpg", b);
    write_file(dir / "c.jpg", not_jpeg);
    write_file(dir / "d.jpg", cut_short());
    // The file behind the link lies outside the folder, to tell apart a link that was replaced
    // from a target that was written through it.
    write_file(elsewhere / "target.jpg", photo());
    fs::create_symlink(elsewhere / "target.jpg", dir / "e.jpg");
    write_data(dir, "1,1\n2,2\n3,3\n4,4\n5,5\n");
    // The two modes differ in group and others, so a fixed mode could not pass for both. Under the
    // mask 077 either would shrink to 0600.
    ASSERT_EQ(chmod((dir / "a.jpg").c_str(), 0640), 0);
    ASSERT_EQ(chmod((dir / "b.jpg").c_str(), 0604), 0);
    run_result r;
    {
        // A mask that would take bits from both modes, were it applied.
        umask_while mask(077);
        r = run_tool({"--in-place", d});
    }
    // Here c.jpg, d.jpg and e.jpg fail, 3 of 5. The link is refused without created lines, unlike
    // an output that exists in an output folder.
    EXPECT_EQ(r.out, header(5, 5) + processing(d, "a.jpg", 1) + all_created_lines +
                         processing(d, "b.jpg", 2) + all_created_lines + processing(d, "c.jpg", 3) +
                         skipping(d, "c.jpg", not_a_jpeg) + processing(d, "d.jpg", 4) +
                         skipping(d, "d.jpg", cut_short_why) + processing(d, "e.jpg", 5) +
                         skipping(d, "e.jpg", "a symbolic link is not replaced") +
                         "3 of 5 images could not be geotagged.\n");
    EXPECT_EQ(r.status, 253);
    EXPECT_EQ(r.err, "");
    // The full list also shows that no temporary file stayed beside the photos, neither from a
    // replaced image nor from a skipped one.
    EXPECT_EQ(list_dir(dir),
              (std::vector<std::string>{"DATA.TXT", "a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}));
    expect_geotagged(photo(), read_file(dir / "a.jpg"), 1);
    expect_geotagged(b, read_file(dir / "b.jpg"), 2);
    EXPECT_EQ(fs::status(dir / "a.jpg").permissions(), static_cast<fs::perms>(0640));
    EXPECT_EQ(fs::status(dir / "b.jpg").permissions(), static_cast<fs::perms>(0604));
    EXPECT_TRUE(read_file(dir / "c.jpg") == not_jpeg);
    EXPECT_TRUE(read_file(dir / "d.jpg") == cut_short());
    EXPECT_EQ(fs::read_symlink(dir / "e.jpg"), elsewhere / "target.jpg");
    EXPECT_TRUE(read_file(elsewhere / "target.jpg") == photo());

    // An independent reader sees the new position in the replaced source.
    if (have_exiftool()) {
        // The single quotes keep the shell from expanding the $ names. -n asks for plain numbers:
        // b.jpg has the second point, 2 ten-millionths of a degree, hence 2e-07 twice, and 20 is
        // the altitude written when none is given.
        const std::string cmd = "exiftool -n -q -p '$GPSLatitude $GPSLongitude $GPSAltitude' " +
                                quoted((dir / "b.jpg").string());
        EXPECT_EQ(output_lines(cmd), std::vector<std::string>{"2e-07 2e-07 20\n"});
    }
}

TEST(Options, InPlaceKeepsTheSourcesAttributesAndAccessList) {
    // Without its access list, the group bits of the replaced file (the list's mask) would
    // give the owning group what the list gave one user.
    auto dir = fresh_dir("attributes");
    write_file(dir / "a.jpg", photo());
    write_data(dir, "1,2\n");
    const std::string a = (dir / "a.jpg").string();
    // The value is the one byte '5' without a closing zero, which is why the later read must
    // return 1. Where the file system refuses it there is nothing to keep, and the test is
    // skipped.
    if (setxattr(a.c_str(), "user.rating", "5", 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    // True only if setfacl exists and succeeds; otherwise the access list part is left out and the
    // attribute is still checked. The list gives a user rw and the owning group r, so its mask,
    // shown as the group bits, is rw.
    const bool acl = std::system(("command -v setfacl > /dev/null && setfacl -m u:12345:rw,g::r " +
                                  quoted(a) + " 2> /dev/null")
                                     .c_str()) == 0;
    char before_acl[256] = {};
    const ssize_t acl_size =
        acl ? getxattr(a.c_str(), "system.posix_acl_access", before_acl, sizeof before_acl) : 0;
    struct stat before;
    // Taken after setfacl, which changes the group bits of the mode.
    ASSERT_EQ(stat(a.c_str(), &before), 0);
    ASSERT_EQ(run_tool({"--in-place", dir.string()}).status, 0);
    struct stat after;
    ASSERT_EQ(stat(a.c_str(), &after), 0);
    // Without a new inode the checks below would prove nothing, since a file written in place
    // keeps its attributes by itself.
    EXPECT_NE(after.st_ino, before.st_ino); // replaced
    EXPECT_EQ(after.st_mode, before.st_mode);
    char value[16] = {};
    EXPECT_EQ(getxattr(a.c_str(), "user.rating", value, sizeof value), 1);
    EXPECT_EQ(value[0], '5');
    if (acl) {
        char after_acl[256] = {};
        // The list is compared in the raw form the kernel returns, size first and then the bytes,
        // so no library for access lists is needed.
        ASSERT_EQ(getxattr(a.c_str(), "system.posix_acl_access", after_acl, sizeof after_acl),
                  acl_size);
        EXPECT_EQ(std::memcmp(before_acl, after_acl, static_cast<std::size_t>(acl_size)), 0);
    }
}

TEST(Options, InPlaceLeavesASourceThatChangedWhileItsOutputWaited) {
    // The output is made, then the source is written to before the output takes its place:
    // replacing it would lose that change.
    auto dir = fresh_dir("changed");
    write_file(dir / "a.jpg", photo());
    // The library's two steps are called directly here, as a run of the tool leaves no moment
    // between them in which the test could change the source.
    geotag_options in_place;
    in_place.in_place = true;
    prepared_image image = prepare_image((dir / "a.jpg").string(), "", {1, 2}, in_place);
    ASSERT_EQ(image.result.error, "");
    // One byte more is enough: the size differs even if both writes fall within the same tick of
    // the file system's clock.
    const bytes changed = concat({photo(), {0x00}});
    write_file(dir / "a.jpg", changed);
    place_image(image);
    EXPECT_EQ(image.result.error, "the source changed while it was copied");
    EXPECT_TRUE(read_file(dir / "a.jpg") == changed);
    // The output that waited is gone as well; a refused replacement leaves just the source.
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"a.jpg"});
}

TEST(Options, PreserveDatesGivesTheOutputTheSourcesTimes) {
    // The two times differ and use all nine digits of the nanoseconds, so swapped times or ones
    // cut to seconds or microseconds fail.
    const timespec atime = {1000000000, 123456789}, mtime = {1100000000, 987654321};
    struct dates_case {
        const char *name;
        std::vector<std::string> options;
        const char *output;
    };
    const dates_case cases[] = {
        {"beside the source", {"-P"}, "out_a.jpg"},
        {"in place", {"--preserve-dates", "--in-place"}, "a.jpg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = fresh_dir("photos");
        write_file(dir / "a.jpg", photo());
        write_data(dir, "1,1\n");
        // utimensat takes the access time first, then the modification time.
        const timespec times[2] = {atime, mtime};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / "a.jpg").c_str(), times, 0), 0);
        std::vector<std::string> args = c.options;
        args.push_back(dir.string());
        run_result r = run_tool(args);
        ASSERT_EQ(r.status, 0) << r.out;
        struct stat st;
        // The times are read before expect_geotagged opens the output. The access time is older
        // than the modification time, and in that state reading a file commonly moves its access
        // time forward.
        ASSERT_EQ(stat((dir / c.output).c_str(), &st), 0);
        EXPECT_EQ(st.st_atim.tv_sec, atime.tv_sec);
        EXPECT_EQ(st.st_atim.tv_nsec, atime.tv_nsec);
        EXPECT_EQ(st.st_mtim.tv_sec, mtime.tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, mtime.tv_nsec);
        expect_geotagged(photo(), read_file(dir / c.output), 1);
    }
}

TEST(Options, AGivenAltitudeIsWrittenAsAValueOverAPowerOfTen) {
    // Created entries in both byte orders, and reused ones (a model whose GPS IFD holds an
    // altitude below sea level) in both.
    const bytes sources[] = {
        camera_jpeg(EXIF_BYTE_ORDER_INTEL, "Cam", 1000),
        camera_jpeg(EXIF_BYTE_ORDER_MOTOROLA, "Cam", 1000),
        reusing_photo(EXIF_BYTE_ORDER_INTEL),
        reusing_photo(EXIF_BYTE_ORDER_MOTOROLA),
    };
    // Parallel to sources: orders[i] is the byte order in which the altitude of image i is
    // expected.
    const ExifByteOrder orders[] = {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA,
                                    EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA};
    struct altitude_case {
        std::vector<std::string> options;
        ExifLong numerator, denominator;
        std::uint8_t ref;     // of every output
        std::uint8_t old_ref; // of an output whose GPSAltitudeRef is reused (none given: kept)
    };
    // The sign goes into the reference and the digits into the fraction: -12.25 is 1225/100 with
    // reference 1. Fractions are not reduced, so 0.5 stays 5/10. Both ends of the range, 100000
    // and -100000, are accepted, and a value that begins with a dash is not taken for an option.
    // Without an altitude 20/1 is written and a reused reference stays 1.
    const altitude_case cases[] = {
        {{"-a", "431"}, 431, 1, 0, 0},
        {{"--altitude", "-12.25"}, 1225, 100, 1, 1},
        {{"--altitude=0.5"}, 5, 10, 0, 0},
        {{"-a", "5"}, 5, 1, 0, 0},
        {{"-a100000"}, 100000, 1, 0, 0},
        {{"-a", "-100000"}, 100000, 1, 1, 1},
        {{}, 20, 1, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options.empty() ? "no altitude given" : c.options.back());
        auto dir = fresh_dir("photos");
        const std::string d = dir.string();
        for (int i = 0; i < 4; ++i)
            write_file(dir / ("img" + std::to_string(i) + ".jpg"), sources[i]);
        // Image i gets the point i + 1, which is what the loop over the outputs relies on.
        write_data(dir, "1,1\n2,2\n3,3\n4,4\n");
        std::vector<std::string> args = c.options;
        args.push_back(d);
        run_result r = run_tool(args);
        // Printed for the two reusing photos in place of the created lines, as their entries exist
        // already.
        const std::string held = "  Replacing the position -0.0000009, -0.0000009 it held\n";
        EXPECT_EQ(r.out, header(4, 4) + processing(d, "img0.jpg", 1) + all_created_lines +
                             processing(d, "img1.jpg", 2) + all_created_lines +
                             processing(d, "img2.jpg", 3) + held + processing(d, "img3.jpg", 4) +
                             held);
        EXPECT_EQ(r.status, 0);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const bytes out = read_file(dir / ("out_img" + std::to_string(i) + ".jpg"));
            expect_geotagged(sources[i], out, i + 1);
            exif_data_ptr doc = exif_of(out);
            EXPECT_EQ(entry_data(doc.get(), EXIF_IFD_GPS, "GPSAltitude"),
                      rational(orders[i], c.numerator, c.denominator));
            // The first two sources had their entries created, the other two had theirs reused, so
            // only the latter can keep an old reference.
            EXPECT_EQ(entry_data(doc.get(), EXIF_IFD_GPS, "GPSAltitudeRef"),
                      bytes{i < 2 ? c.ref : c.old_ref});
        }
    }
}

TEST(Options, ARefusedAltitudeWritesNothing) {
    auto dir = fresh_dir("photos");
    const std::string d = dir.string();
    write_file(dir / "a.jpg", photo());
    write_data(dir, "1,1\n");
    // Among these, 100000.001 and 100001 are just past the range, 1.2345 has a fourth decimal, .5
    // and 5. lack digits on one side of the point, and the last is too long for a 64-bit integer,
    // so it must not wrap into the range.
    for (const char *value : {".5", "1e3", "12,5", "100000.001", "100001", "1.2345", "", "abc", "-",
                              "5.", "1000000000000000000000"}) {
        SCOPED_TRACE(value);
        // Each value is given as a separate word before the folder and joined with "=" behind it;
        // both ways must end in the same message.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"-a", value, d}, {d, std::string("--altitude=") + value}}) {
            run_result r = run_tool(args);
            EXPECT_EQ(
                r.out,
                std::string("Not an altitude in metres (at most 3 decimals, within 100000): ") +
                    value + "\n");
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"DATA.TXT", "a.jpg"}));
        }
    }
}

TEST(Options, QuietPrintsOnlySkippedImagesAndACount) {
    auto dir = fresh_dir("photos");
    const std::string d = dir.string();
    write_file(dir / "a.jpg", photo());
    write_file(dir / "b.jpg", not_jpeg);
    write_file(dir / "c.jpg", photo());
    write_data(dir, "1,1\n2,2\n3,3\n");
    const std::string skipped = skipping(d, "b.jpg", not_a_jpeg);
    struct quiet_case {
        std::vector<std::string> args;
        std::string out;
    };
    // The three cases share the folder and run in order. By the third, a.jpg and c.jpg hold the
    // positions written in place, and a quiet run says nothing about replacing them.
    const quiet_case cases[] = {
        {{"-q", d}, near_origin_line + skipped + "2 of 3 images geotagged.\n"},
        {{d, "--quiet", "--in-place"}, near_origin_line + skipped + "2 of 3 images geotagged.\n"},
        {{"-qn", d},
         near_origin_line + skipped + "2 of 3 images geotagged.\nDry run: nothing was written.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // Outputs of the case before would be counted as images, 5 for 3 points, and stop the run
        // at the counts. Removing a file that is not there is no error.
        fs::remove(dir / "out_a.jpg");
        fs::remove(dir / "out_c.jpg");
        run_result r = run_tool(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 253);
        EXPECT_EQ(r.err, "");
    }
    // Every image geotagged; and counts that differ, with their hint.
    auto all = fresh_dir("all");
    write_file(all / "a.jpg", photo());
    write_data(all, "1,1\n");
    run_result r = run_tool({"-q", all.string()});
    EXPECT_EQ(r.out, near_origin_line + "1 of 1 images geotagged.\n");
    EXPECT_EQ(r.status, 0);
    // The same command again: out_a.jpg from the first run now counts as a second image. A quiet
    // run still prints both counts when they differ.
    r = run_tool({"-q", all.string()});
    EXPECT_EQ(r.out, "Data file contains 1 points.\nFound 2 JPEG files.\n" + near_origin_line +
                         mismatch +
                         "  1 counted name is an output of an earlier run: out_a.jpg (remove "
                         "it, or write outputs elsewhere with --output-dir)\n");
    EXPECT_EQ(r.status, 255);
}

TEST(Options, CommandLineErrorsWriteNothing) {
    auto dir = fresh_dir("photos");
    const std::string d = dir.string();
    write_file(dir / "a.jpg", photo());
    write_data(dir, "1,1\n");
    const std::string try_help = "Try: pellmoro --help\n";
    struct error_case {
        std::vector<std::string> args;
        std::string out;
    };
    // In the group -qx the message names just the letter that is unknown. An option at the very
    // end has no word left for its value. Options without a folder get the usage lines instead of
    // the hint to --help.
    const error_case cases[] = {
        {{"--bogus", d}, "Unknown option: --bogus\n" + try_help},
        {{d, "-x"}, "Unknown option: -x\n" + try_help},
        {{"-qx", d}, "Unknown option: -x\n" + try_help},
        {{d, "-o"}, "Missing value for -o\n" + try_help},
        {{d, "--altitude"}, "Missing value for --altitude\n" + try_help},
        {{"-q"}, usage_lines},
        {{"-n", "--in-place", "-a", "5"}, usage_lines},
        {{"--in-place", "-o", d + "/geotagged", d},
         "--in-place and --output-dir cannot be used together: nothing was written.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        run_result r = run_tool(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"DATA.TXT", "a.jpg"}));
    }
}

TEST(Options, OptionsStandBeforeOrAfterTheFolderUntilTwoDashes) {
    auto parent = fresh_dir("parent");
    const fs::path dir = parent / "-weird";
    fs::create_directory(dir);
    write_file(dir / "a.jpg", photo());
    write_data(dir, "1,1\n");
    run_options inside;
    // Run from the parent, so that the folder can be given as plain "-weird"; with a path in front
    // it would not begin with a dash.
    inside.cwd = parent.string();
    struct order_case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    const std::string geotagged =
        near_origin_line + "1 of 1 images geotagged.\nDry run: nothing was written.\n";
    // Without "--" the word -weird is read as a group of short options and fails at its first
    // letter, w. The cases that run are dry, so the folder stays the same for each.
    const order_case cases[] = {
        {{"-q", "-n", "--", "-weird"}, geotagged, 0},
        {{"-n", "--", "-weird", "-q"},
         header(1, 1) + processing("-weird", "a.jpg", 1) + all_created_lines +
             "Dry run: nothing was written.\n",
         0},
        {{"-n", "-weird"}, "Unknown option: -w\nTry: pellmoro --help\n", 255},
        {{"-q", dir.string(), "-n"}, geotagged, 0},
        {{dir.string(), "-n", "-q"}, geotagged, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        run_result r = run_tool(c.args, inside);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"DATA.TXT", "a.jpg"}));
    }
    // With "--" the word behind the folder is no option: the run is not quiet.
    run_result r = run_tool({"--", "-weird", "-q"}, inside);
    // The full lines show that the last word was neither taken as -q nor as a folder in place of
    // -weird.
    EXPECT_EQ(r.out, header(1, 1) + processing("-weird", "a.jpg", 1) + all_created_lines);
    EXPECT_EQ(r.status, 0);
    expect_geotagged(photo(), read_file(dir / "out_a.jpg"), 1);
}

TEST(Options, AClosedStandardOutputFailsTheRunAfterEveryOutput) {
    auto dir = fresh_dir("photos");
    write_file(dir / "a.jpg", photo());
    write_file(dir / "b.jpg", camera_jpeg(EXIF_BYTE_ORDER_MOTOROLA, "YDXJ 2", 1000));
    write_data(dir, "1,1\n2,2\n");
    run_options closed;
    closed.closed_stdout = true;
    run_result r = run_tool({dir.string()}, closed);
    // Both outputs are complete, so the status is the only sign that the lines were lost.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(list_dir(dir),
              (std::vector<std::string>{"DATA.TXT", "a.jpg", "b.jpg", "out_a.jpg", "out_b.jpg"}));
    expect_geotagged(photo(), read_file(dir / "out_a.jpg"), 1);
    expect_geotagged(read_file(dir / "b.jpg"), read_file(dir / "out_b.jpg"), 2);
}

TEST(Options, CountsThatDifferNameWhatIsProbablyNoPhoto) {
    struct hint_case {
        const char *name;
        setup make;
        int images;
        std::string hints;
    };
    const hint_case cases[] = {
        {"one of each kind",
         [](const fs::path &dir) {
             // Of these nine names eight are counted, all but IMG_0005.Jpg; the folder and the two
             // links made below bring it to 11. out_gone.jpg gets no hint, as there is no gone.jpg
             // that it could be the output of.
             for (const char *name : {"a.jpg", "out_a.jpg", "out_gone.jpg", "C.JPEG", "d.Jpg.JPG",
                                      ".hidden.jpg", "a.jpg.bak", "notes-jpeg.txt", "IMG_0005.Jpg"})
                 write_file(dir / name, photo());
             fs::create_directory(dir / "dir.jpg");
             fs::create_symlink("gone.jpg", dir / "link.jpg");    // broken; a link to a photo
             fs::create_symlink("a.jpg", dir / "photo-link.jpg"); // is a photo
         },
         11,
         "  1 counted name is an output of an earlier run: out_a.jpg (remove it, or write "
         "outputs elsewhere with --output-dir)\n"
         "  1 counted name begins with \".\": .hidden.jpg\n"
         "  2 counted names do not end in .jpg or .jpeg: a.jpg.bak, notes-jpeg.txt\n"
         "  2 counted entries are no regular files: dir.jpg, link.jpg\n"
         "  1 name looks like a photo but is not counted (the name must contain jpg, jpeg, JPG "
         "or JPEG): IMG_0005.Jpg\n"},
        {"one of each kind, several",
         [](const fs::path &dir) {
             // Seven of these names are counted, and the two folders make 9. The uncounted ones
             // are created in the order z, y, x but listed as x, y, z, so the hints must sort
             // their names.
             for (const char *name : {"a.jpg", "out_a.jpg", "b.jpg", "out_b.jpg", "z.Jpeg",
                                      ".c.jpg", ".d.jpg", "e.jpg~", "y.JPE", "x.jpe"})
                 write_file(dir / name, photo());
             fs::create_directory(dir / "dir.jpg");
             fs::create_directory(dir / "dir2.jpg");
             // Neither is taken for an uncounted photo: a hidden name, a folder.
             write_file(dir / ".hidden.Jpg", photo());
             fs::create_directory(dir / "folder.Jpg");
         },
         9,
         "  2 counted names are outputs of an earlier run: out_a.jpg, out_b.jpg (remove them, "
         "or write outputs elsewhere with --output-dir)\n"
         "  2 counted names begin with \".\": .c.jpg, .d.jpg\n"
         "  1 counted name does not end in .jpg or .jpeg: e.jpg~\n"
         "  2 counted entries are no regular files: dir.jpg, dir2.jpg\n"
         "  3 names look like photos but are not counted (the name must contain jpg, jpeg, JPG "
         "or JPEG): x.jpe, y.JPE, z.Jpeg\n"},
        {"one entry that is no regular file",
         [](const fs::path &dir) {
             write_file(dir / "a.jpg", photo());
             fs::create_directory(dir / "dir.jpg");
         },
         2, "  1 counted entry is no regular file: dir.jpg\n"},
        {"more than five of a kind",
         [](const fs::path &dir) {
             // A hint lists at most five names: the seven hidden ones become five and "2 more",
             // while the five in the next loop are listed in full.
             for (const char *name :
                  {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg"})
                 write_file(dir / (std::string(".") + name), photo());
             for (const char *name : {"1.jpeg~", "2.jpeg~", "3.jpeg~", "4.jpeg~", "5.jpeg~"})
                 write_file(dir / name, photo());
         },
         12,
         "  7 counted names begin with \".\": .a.jpg, .b.jpg, .c.jpg, .d.jpg, .e.jpg and 2 more\n"
         "  5 counted names do not end in .jpg or .jpeg: 1.jpeg~, 2.jpeg~, 3.jpeg~, 4.jpeg~, "
         "5.jpeg~\n"},
        {"only photos", [](const fs::path &dir) { write_file(dir / "a.JPEG", photo()); }, 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = fresh_dir("photos");
        c.make(dir);
        // Thirteen points are more than the images of any case, the largest having 12. A case with
        // 13 would pass the count and be geotagged, so the data has to grow with the table.
        write_data(dir,
                   "1,1\n2,2\n3,3\n4,4\n5,5\n6,6\n7,7\n8,8\n9,9\n10,10\n11,11\n12,12\n13,13\n");
        const auto before = snapshot(dir);
        run_result r = run_tool({dir.string()});
        EXPECT_EQ(r.out, header(13, c.images) + mismatch + c.hints);
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(snapshot(dir) == before);
    }
}
