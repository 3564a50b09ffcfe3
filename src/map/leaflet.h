// Leaflet, the map library of the page, read from where Debian's libjs-leaflet puts it, and
// its plugin Leaflet.markercluster, which libjs-leaflet.markercluster puts beside it.
#pragma once

#include <string>

inline const char *const leaflet_folder = "/usr/share/javascript/leaflet";

// Leaflet's script and style sheet, and Leaflet.markercluster's script and style sheets
// (both empty where they could not be read: the page then draws no clusters, and
// clusters_off says why).
struct leaflet_files {
    std::string script;
    std::string style;
    std::string cluster_script;
    std::string cluster_style;
    std::string clusters_off;
};

// Whether the folder holds Leaflet's script and style sheet: empty when it does, else the
// line that refuses the map page.
[[nodiscard]] std::string check_leaflet(const std::string &folder = leaflet_folder);

// Reads them (the minified scripts where there are), made fit to stand inside the page's
// script and style elements: empty on success, else the reason. Without Leaflet.markercluster
// it succeeds all the same, with the line that says the page draws no clusters.
[[nodiscard]] std::string read_leaflet(leaflet_files &files,
                                       const std::string &folder = leaflet_folder);
