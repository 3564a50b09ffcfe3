// Finding and reading Leaflet's files and Leaflet.markercluster's, and readying them for
// inlining.
#include "leaflet.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

// A script of the folder: the minified one, else the plain one ("leaflet" gives leaflet.min.js
// or leaflet.js).
static std::string script_path(const std::string &folder, const std::string &name = "leaflet") {
    const std::string min = folder + "/" + name + ".min.js";
    return access(min.c_str(), R_OK) == 0 ? min : folder + "/" + name + ".js";
}

static std::string unreadable(const std::string &path) {
    return "cannot read " + path + ": " + std::strerror(errno);
}

static std::string leaflet_needed(const std::string &why) {
    return "The map page needs Leaflet, from the Debian package libjs-leaflet: " + why;
}

std::string check_leaflet(const std::string &folder) {
    for (const std::string &path : {script_path(folder), folder + "/leaflet.css"})
        if (access(path.c_str(), R_OK) != 0)
            return leaflet_needed(unreadable(path));
    return {};
}

// Empty on success, else "cannot read PATH: REASON".
[[nodiscard]] static std::string read_text(const std::string &path, std::string &text) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    if (!in || in.bad())
        return unreadable(path);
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

// Leaflet.markercluster's script and its two style sheets (the layout of a cluster and the
// default look of its icon), all or none: empty on success, else the reason.
[[nodiscard]] static std::string read_clusters(leaflet_files &files, const std::string &folder) {
    std::string script, layout, look;
    if (std::string why = read_text(script_path(folder, "leaflet.markercluster"), script);
        !why.empty())
        return why;
    if (std::string why = read_text(folder + "/MarkerCluster.css", layout); !why.empty())
        return why;
    if (std::string why = read_text(folder + "/MarkerCluster.Default.css", look); !why.empty())
        return why;
    files.cluster_script = ready_for_inline(std::move(script));
    files.cluster_style =
        ready_for_inline(std::move(layout)) + "\n" + ready_for_inline(std::move(look));
    return {};
}

std::string read_leaflet(leaflet_files &files, const std::string &folder) {
    if (std::string why = read_text(script_path(folder), files.script); !why.empty())
        return leaflet_needed(why);
    if (std::string why = read_text(folder + "/leaflet.css", files.style); !why.empty())
        return leaflet_needed(why);
    files.script = ready_for_inline(std::move(files.script));
    files.style = ready_for_inline(std::move(files.style));
    files.cluster_script.clear();
    files.cluster_style.clear();
    files.clusters_off.clear();
    if (std::string why = read_clusters(files, folder); !why.empty())
        files.clusters_off =
            "The map page draws no clusters: " + why + " (libjs-leaflet.markercluster)";
    return {};
}
