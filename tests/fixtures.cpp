#include "fixtures.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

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
#include <libexif/exif-utils.h>

const std::string all_created_lines = "  Creating GPSLatitude entry\n"
                                      "  Creating GPSLongitude entry\n"
                                      "  Creating GPSAltitude entry\n"
                                      "  Creating GPSLatitudeRef entry\n"
                                      "  Creating GPSLongitudeRef entry\n"
                                      "  Creating GPSAltitudeRef entry\n";
const tag_names all_six = {"GPSLatitude",    "GPSLongitude",    "GPSAltitude",
                           "GPSLatitudeRef", "GPSLongitudeRef", "GPSAltitudeRef"};
const bytes soi = {0xFF, 0xD8};

exif_data_ptr new_document(ExifByteOrder order, const bytes &model_data) {
    exif_data_ptr doc(exif_data_new(), unref_exif_data);
    exif_data_set_byte_order(doc.get(), order);
    if (!model_data.empty())
        add_entry(doc.get(), EXIF_IFD_0, EXIF_TAG_MODEL, EXIF_FORMAT_ASCII, model_data.size(),
                  model_data);
    return doc;
}

bytes text(const std::string &s) {
    bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

void add_entry(ExifData *doc, ExifIfd ifd, ExifTag t, ExifFormat format, unsigned long components,
               const bytes &data) {
    ExifEntry *e = exif_entry_new();
    e->tag = t;
    e->format = format;
    e->components = components;
    e->size = static_cast<unsigned int>(data.size());
    e->data = static_cast<unsigned char *>(std::malloc(data.size() ? data.size() : 1));
    if (!data.empty())
        std::memcpy(e->data, data.data(), data.size());
    exif_content_add_entry(doc->ifd[ifd], e);
    exif_entry_unref(e);
}

ExifTag tag(const char *name) { return exif_tag_from_name(name); }

bytes save(ExifData *doc) {
    unsigned char *raw = nullptr;
    unsigned int size = 0;
    exif_data_save_data(doc, &raw, &size);
    bytes b(raw, raw + size);
    std::free(raw);
    return b;
}

exif_data_ptr load(const bytes &payload) { return load_document(payload); }

int count_entries(ExifData *doc, ExifIfd ifd, ExifTag t) {
    int n = 0;
    for (unsigned int i = 0; i < doc->ifd[ifd]->count; ++i)
        n += doc->ifd[ifd]->entries[i]->tag == t;
    return n;
}

bytes entry_data(ExifData *doc, ExifIfd ifd, const char *name) {
    EXPECT_EQ(count_entries(doc, ifd, tag(name)), 1) << name;
    ExifEntry *e = exif_content_get_entry(doc->ifd[ifd], tag(name));
    return e ? bytes(e->data, e->data + e->size) : bytes{};
}

bytes segment(std::uint8_t marker, const bytes &payload) {
    std::size_t length = payload.size() + 2;
    bytes b(4 + payload.size());
    b[0] = 0xFF;
    b[1] = marker;
    b[2] = static_cast<std::uint8_t>(length >> 8);
    b[3] = static_cast<std::uint8_t>(length & 0xFF);
    std::copy(payload.begin(), payload.end(), b.begin() + 4);
    return b;
}

bytes jfif_segment() { return segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}); }

bytes xmp_segment() {
    std::string id = "http://ns.adobe.com/xap/1.0/";
    bytes payload(id.begin(), id.end());
    payload.push_back(0);
    for (char c : std::string("<x:xmpmeta/>"))
        payload.push_back(static_cast<std::uint8_t>(c));
    return segment(0xE1, payload);
}

bytes scan_data(std::size_t size) {
    bytes b = segment(0xDA, {1, 1, 0, 0, 0x3F, 0});
    for (std::size_t i = 0; i < size; ++i)
        b.push_back(static_cast<std::uint8_t>((i * 131 + 7) % 255)); // never FF
    b.push_back(0xFF);
    b.push_back(0xD9);
    return b;
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes b;
    for (const bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

bytes camera_jpeg(ExifByteOrder order, const char *model, std::size_t scan_size) {
    exif_data_ptr doc = new_document(order, text(model));
    return concat(
        {soi, segment(0xE1, save(doc.get())), segment(0xDB, bytes(65, 2)), scan_data(scan_size)});
}

namespace {

// A TIFF structure written field by field, offsets from the TIFF header.
struct tiff_writer {
    ExifByteOrder order;
    bytes t;
    std::size_t grow(std::size_t n) {
        if (t.size() % 2)
            t.push_back(0);
        t.resize(t.size() + n, 0);
        return t.size() - n;
    }
    void u16(std::size_t at, unsigned v) {
        exif_set_short(t.data() + at, order, static_cast<ExifShort>(v));
    }
    void u32(std::size_t at, std::uint32_t v) { exif_set_long(t.data() + at, order, v); }
    std::size_t data(const bytes &b) {
        std::size_t at = grow(b.size());
        std::copy(b.begin(), b.end(), t.begin() + static_cast<std::ptrdiff_t>(at));
        return at;
    }
    struct field {
        unsigned tag, type;
        std::uint32_t count, value; // value: an offset, or an inline number
    };
    std::size_t ifd(const std::vector<field> &fields, std::uint32_t next = 0) {
        std::size_t at = grow(2 + 12 * fields.size() + 4);
        u16(at, static_cast<unsigned>(fields.size()));
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::size_t e = at + 2 + 12 * i;
            u16(e, fields[i].tag);
            u16(e + 2, fields[i].type);
            u32(e + 4, fields[i].count);
            if (fields[i].type == EXIF_FORMAT_SHORT && fields[i].count == 1)
                u16(e + 8, fields[i].value);
            else
                u32(e + 8, fields[i].value);
        }
        u32(at + 2 + 12 * fields.size(), next);
        return at;
    }
    void set_next(std::size_t ifd_at, std::uint32_t next) {
        u32(ifd_at + 2 + 12 * count(ifd_at), next);
    }
    unsigned count(std::size_t ifd_at) const { return exif_get_short(t.data() + ifd_at, order); }
};

} // namespace

const char lens_text[10] = "LENS-50mm";
const bytes thumb_bytes = {0xFF, 0xD8, 1, 2, 3, 4, 5, 0xFF, 0xD9};

built camera_payload(const layout &l) {
    tiff_writer w{l.order, bytes(8, 0)};
    std::memcpy(w.t.data(), l.order == EXIF_BYTE_ORDER_INTEL ? "II" : "MM", 2);
    w.u16(2, 42);
    built b;
    const std::size_t make = w.data(text(l.make));
    // The maker note: an IFD of one entry, then the text that the entry points at.
    const std::size_t note = w.grow(2 + 12 + 4 + sizeof lens_text);
    const std::size_t lens = note + 18;
    std::memcpy(w.t.data() + lens, lens_text, sizeof lens_text);
    w.u16(note, 1);
    w.u16(note + 2, 0x0095);
    w.u16(note + 4, EXIF_FORMAT_ASCII);
    w.u32(note + 6, sizeof lens_text);
    w.u32(note + 10, static_cast<std::uint32_t>(lens));
    const std::size_t exif = w.ifd(
        {{0x9000, EXIF_FORMAT_UNDEFINED, 4, 0},
         {0x927C, EXIF_FORMAT_UNDEFINED, 18 + sizeof lens_text, static_cast<std::uint32_t>(note)}});
    std::memcpy(w.t.data() + exif + 2 + 8, "0231", 4); // ExifVersion
    std::uint32_t gps = 0;
    if (l.gps == gps_ifd::own) {
        const std::size_t stamp = w.data(bytes(24, 0));
        gps = static_cast<std::uint32_t>(
            w.ifd({{7, EXIF_FORMAT_RATIONAL, 3, static_cast<std::uint32_t>(stamp)}}));
        tiff_writer r{l.order, bytes(24, 0)};
        for (int i = 0; i < 3; ++i)
            r.u32(8 * i, 12 + i), r.u32(8 * i + 4, 1);
        std::copy(r.t.begin(), r.t.end(), w.t.begin() + static_cast<std::ptrdiff_t>(stamp));
    } else if (l.gps == gps_ifd::points_at_exif_ifd) {
        gps = static_cast<std::uint32_t>(exif);
    }
    const std::size_t model = w.data(text("Model X"));
    std::vector<tiff_writer::field> ifd0 = {
        {0x010F, EXIF_FORMAT_ASCII, static_cast<std::uint32_t>(std::strlen(l.make) + 1),
         static_cast<std::uint32_t>(make)},
        {0x0110, EXIF_FORMAT_ASCII, 8, static_cast<std::uint32_t>(model)},
        {0x8769, EXIF_FORMAT_LONG, 1, static_cast<std::uint32_t>(exif)}};
    if (gps)
        ifd0.push_back({0x8825, EXIF_FORMAT_LONG, 1, gps});
    b.ifd0 = w.ifd(ifd0);
    w.u32(4, static_cast<std::uint32_t>(b.ifd0));
    b.gps_entry = gps ? b.ifd0 + 2 + 12 * 3 : 0;
    if (l.thumbnail != thumb::none) {
        const std::size_t data = w.data(thumb_bytes);
        const auto at = static_cast<std::uint32_t>(data),
                   n = static_cast<std::uint32_t>(thumb_bytes.size());
        b.ifd1 = l.thumbnail == thumb::jpeg ? w.ifd({{0x0103, EXIF_FORMAT_SHORT, 1, 6},
                                                     {0x0201, EXIF_FORMAT_LONG, 1, at},
                                                     {0x0202, EXIF_FORMAT_LONG, 1, n}})
                                            : w.ifd({{0x0103, EXIF_FORMAT_SHORT, 1, 1},
                                                     {0x0111, EXIF_FORMAT_LONG, 1, at},
                                                     {0x0117, EXIF_FORMAT_LONG, 1, n}});
        w.set_next(b.ifd0, static_cast<std::uint32_t>(b.ifd1));
    }
    if (w.t.size() % 2 == 0 && l.odd_length)
        w.t.push_back(0x77);
    if (l.ifd1_past_end)
        w.set_next(b.ifd0, static_cast<std::uint32_t>(w.t.size() + 40));
    b.maker_note = note;
    b.lens = lens;
    b.payload = concat({{'E', 'x', 'i', 'f', 0, 0}, w.t});
    return b;
}

void write_data(const std::filesystem::path &dir, const std::string &content) {
    write_file(dir / "DATA.TXT", bytes(content.begin(), content.end()));
}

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
    ASSERT_TRUE(out.good()) << path;
}

bytes read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    bytes data(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(data.size()));
    return data;
}

std::vector<std::string> list_dir(const std::filesystem::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

jpeg_layout walk_segments(const bytes &jpeg) {
    jpeg_layout layout;
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        if (jpeg[pos + 1] == 0xDA) {
            layout.sos = pos;
            break;
        }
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

// The tool's words, behind those of PELLMORO_TEST_WRAPPER, and the environment to add,
// held as the strings and the pointer arrays that exec and putenv take.
// A folder of mode 0711 in /tmp, made once and removed at exit, holding a copy of the
// tool that every user may run.
const std::filesystem::path &unprivileged_base() {
    static char name[] = "/tmp/pellmoro-tests-XXXXXX";
    static const std::filesystem::path base = [] {
        if (!mkdtemp(name))
            return std::filesystem::path();
        chmod(name, 0711);
        std::filesystem::copy_file(PELLMORO_BIN, std::string(name) + "/pellmoro");
        chmod((std::string(name) + "/pellmoro").c_str(), 0755);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(name, ignored);
        });
        return std::filesystem::path(name);
    }();
    return base;
}

struct command_line {
    std::vector<std::string> words, env;
    std::vector<char *> argv, envp;

    command_line(const std::vector<std::string> &args, const std::vector<std::string> &extra,
                 bool as_nobody = false)
        : env(extra) {
        if (const char *wrapper = std::getenv("PELLMORO_TEST_WRAPPER")) {
            std::istringstream in(wrapper);
            for (std::string w; in >> w;)
                words.push_back(w);
        }
        words.push_back(as_nobody ? (unprivileged_base() / "pellmoro").string() : PELLMORO_BIN);
        words.insert(words.end(), args.begin(), args.end());
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        for (std::string &e : env)
            envp.push_back(e.data());
    }
};

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void exec_tool(command_line &cmd, int out_fd, int err_fd, const run_options &options) {
    if (!options.stdout_path.empty())
        out_fd = open(options.stdout_path.c_str(), O_WRONLY);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (options.file_size_limit) {
        rlimit limit{options.file_size_limit, options.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN); // kept across exec: the write fails with EFBIG instead
    }
    if (options.memory_limit) {
        rlimit limit{options.memory_limit, options.memory_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (options.unprivileged && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(126);
    }
    for (char *e : cmd.envp)
        putenv(e);
    execvp(cmd.argv[0], cmd.argv.data());
    _exit(127);
}

} // namespace

run_result run_tool(const std::vector<std::string> &args, const run_options &options) {
    command_line cmd(args, options.env, options.unprivileged && geteuid() == 0);

    int out_pipe[2];
    EXPECT_EQ(pipe(out_pipe), 0);
    std::string err_path = testing::TempDir() + "pellmoro_stderr_XXXXXX";
    int err_fd = mkstemp(err_path.data());
    EXPECT_GE(err_fd, 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out_pipe[0]);
        exec_tool(cmd, out_pipe[1], err_fd, options);
    }
    close(out_pipe[1]);
    run_result r;
    char buf[4096];
    ssize_t n;
    while ((n = read(out_pipe[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<std::size_t>(n));
    close(out_pipe[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    lseek(err_fd, 0, SEEK_SET);
    while ((n = read(err_fd, buf, sizeof buf)) > 0)
        r.err.append(buf, static_cast<std::size_t>(n));
    close(err_fd);
    unlink(err_path.c_str());
    return r;
}

int start_tool(const std::vector<std::string> &args, const std::vector<std::string> &env) {
    command_line cmd(args, env);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0)
        exec_tool(cmd, null_fd, null_fd, run_options{});
    close(null_fd);
    return pid;
}

std::filesystem::path unprivileged_dir(const std::string &name, std::string &skip_reason) {
    if (geteuid() != 0)
        return fresh_dir(name);
    if (unprivileged_base().empty()) {
        skip_reason = "no folder can be made in /tmp for the runs as nobody";
        return {};
    }
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    auto dir = unprivileged_base() / (std::string(info->name()) + "." + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // A run as nobody must start; it cannot where this machine has no such user to become
    // (a user namespace without it, say).
    run_options as_nobody;
    as_nobody.unprivileged = true;
    if (chown(dir.c_str(), nobody, nobody) != 0 || run_tool({"--version"}, as_nobody).status != 0) {
        skip_reason = "the tests run as root but cannot run the tool as nobody here";
        return {};
    }
    return dir;
}
