// Finding and reading Leaflet's files, and readying them for inlining.
#include "leaflet.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

// The script: the minified one, else the plain one.
static std::string script_path(const std::string &folder) {
    const std::string min = folder + "/leaflet.min.js";
    return access(min.c_str(), R_OK) == 0 ? min : folder + "/leaflet.js";
}

static std::string missing(const std::string &path) {
    return "The map page needs Leaflet, from the Debian package libjs-leaflet: cannot read " +
           path + ": " + std::strerror(errno);
}

std::string check_leaflet(const std::string &folder) {
    for (const std::string &path : {script_path(folder), folder + "/leaflet.css"})
        if (access(path.c_str(), R_OK) != 0)
            return missing(path);
    return {};
}

[[nodiscard]] static std::string read_text(const std::string &path, std::string &text) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    if (!in || in.bad())
        return missing(path);
    return {};
}

// The text less its source-map comment (the browser would ask for the map), and with
// every "</" and "<!" written "<\/" and "<\!", which mean the same in a script's strings
// and regular expressions and in a style sheet's strings, so that no element ends early.
static std::string ready_for_inline(std::string text) {
    if (std::size_t at = text.rfind("# sourceMappingURL="); at != std::string::npos)
        text.replace(at, std::strlen("# sourceMappingURL="), " ");
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '<' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '!'))
            out += '\\';
    }
    return out;
}

std::string read_leaflet(leaflet_files &files, const std::string &folder) {
    if (std::string error = read_text(script_path(folder), files.script); !error.empty())
        return error;
    if (std::string error = read_text(folder + "/leaflet.css", files.style); !error.empty())
        return error;
    files.script = ready_for_inline(std::move(files.script));
    files.style = ready_for_inline(std::move(files.style));
    return {};
}
