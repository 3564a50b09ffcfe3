// Leaflet, the map library of the page, read from where Debian's libjs-leaflet puts it.
#pragma once

#include <string>

inline const char *const leaflet_folder = "/usr/share/javascript/leaflet";

// Leaflet's script and style sheet.
struct leaflet_files {
    std::string script;
    std::string style;
};

// Whether the folder holds Leaflet's script and style sheet: empty when it does, else the
// line that refuses the map page.
[[nodiscard]] std::string check_leaflet(const std::string &folder = leaflet_folder);

// Reads them (the minified script where there is one), made fit to stand inside the
// page's script and style elements: empty on success, else the reason.
[[nodiscard]] std::string read_leaflet(leaflet_files &files,
                                       const std::string &folder = leaflet_folder);
