// Helpers shared by the fuzz targets: a private folder per process, whole-file reads and
// writes, and a check that aborts, so that libFuzzer records the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);          \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// The names in the folder, without "." and "..".
inline std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    FUZZ_CHECK(d != nullptr);
    while (const dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    return names;
}

// A folder of this process's own, made on first use and removed at exit. Its name is held
// in a plain array, which outlives the exit handlers.
inline const std::string &work_dir() {
    static char name[4096];
    static const std::string dir = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::snprintf(name, sizeof name, "%s/pellmoro-fuzz-XXXXXX", tmp && *tmp ? tmp : "/tmp");
        FUZZ_CHECK(mkdtemp(name) != nullptr);
        std::atexit([] {
            for (const std::string &entry : entries(name))
                unlink((std::string(name) + "/" + entry).c_str());
            rmdir(name);
        });
        return std::string(name);
    }();
    return dir;
}

inline void write_bytes(const std::string &path, const unsigned char *data, std::size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);
}

inline std::vector<unsigned char> read_bytes(const std::string &path) {
    std::vector<unsigned char> out;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    FUZZ_CHECK(f != nullptr);
    unsigned char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

// The input written as the source image in.jpg of the work folder, with no output beside it.
struct image_paths {
    std::string source;
    std::string output;
};
inline image_paths write_source(const unsigned char *data, std::size_t size) {
    image_paths paths{work_dir() + "/in.jpg", work_dir() + "/out_in.jpg"};
    write_bytes(paths.source, data, size);
    unlink(paths.output.c_str());
    return paths;
}

// The source still holds exactly the input: it was only read.
inline void check_unchanged(const std::string &path, const unsigned char *data, std::size_t size) {
    const std::vector<unsigned char> now = read_bytes(path);
    FUZZ_CHECK(now.size() == size && (size == 0 || std::memcmp(now.data(), data, size) == 0));
}
