// The hints of a count test that fails: the names counted that are probably no photos of
// the batch, and the photos that are not counted.
#include "count_hints.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

#include "listing.h"
#include "text/text.h"

namespace {
struct close_dir {
    void operator()(DIR *d) const { closedir(d); }
};
} // namespace

// The folder's regular files that the name filter leaves out although their names end like
// a photo's (IMG_0005.Jpg, a.jpe), hidden names aside; sorted byte by byte.
[[nodiscard]] static std::vector<std::string> uncounted_photos(const std::string &folder) {
    std::vector<std::string> found;
    std::unique_ptr<DIR, close_dir> dir(opendir(folder.c_str()));
    if (!dir)
        return found;
    while (const dirent *entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        struct stat st;
        if (name[0] != '.' && !is_image_name(name) && ends_in(name, {".jpg", ".jpeg", ".jpe"}) &&
            stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// One line for a kind of name: how many, the words for one or for several, up to five of
// the names, and the hint for one or for several behind them.
struct hint_words {
    const char *one, *several;
    const char *hint_one = "", *hint_several = "";
};

static void print_hint(const std::vector<std::string> &found, const hint_words &words) {
    if (found.empty())
        return;
    const bool one = found.size() == 1;
    std::string line =
        "  " + std::to_string(found.size()) + " " + (one ? words.one : words.several) + ": ";
    for (std::size_t i = 0; i < found.size() && i < 5; ++i)
        line += (i ? ", " : "") + shown_path(found[i]);
    if (found.size() > 5)
        line += " and " + std::to_string(found.size() - 5) + " more";
    std::printf("%s%s\n", line.c_str(), one ? words.hint_one : words.hint_several);
}

void print_count_hints(const std::string &folder, const std::vector<std::string> &names) {
    std::vector<std::string> outputs, hidden, other_names, not_files;
    for (const std::string &name : names) {
        struct stat st;
        const std::string path = folder + "/" + name;
        if (name.rfind("out_", 0) == 0 &&
            std::binary_search(names.begin(), names.end(), name.substr(4)))
            outputs.push_back(name);
        else if (name[0] == '.')
            hidden.push_back(name);
        else if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            not_files.push_back(name); // a link to a photo is a photo; a broken one is not
        else if (!ends_in(name, {".jpg", ".jpeg"}))
            other_names.push_back(name);
    }
    print_hint(outputs, {"counted name is an output of an earlier run",
                         "counted names are outputs of an earlier run",
                         " (remove it, or write outputs elsewhere with --output-dir)",
                         " (remove them, or write outputs elsewhere with --output-dir)"});
    print_hint(hidden, {"counted name begins with \".\"", "counted names begin with \".\""});
    print_hint(other_names, {"counted name does not end in .jpg or .jpeg",
                             "counted names do not end in .jpg or .jpeg"});
    print_hint(not_files,
               {"counted entry is no regular file", "counted entries are no regular files"});
    print_hint(uncounted_photos(folder),
               {"name looks like a photo but is not counted (the name must contain jpg, jpeg, "
                "JPG or JPEG)",
                "names look like photos but are not counted (the name must contain jpg, jpeg, "
                "JPG or JPEG)"});
}
