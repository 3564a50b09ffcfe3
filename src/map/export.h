// The positions of a run as a file for other tools: GPX 1.1 waypoints or a GeoJSON
// FeatureCollection of points, chosen by the file's ending.
#pragma once

#include <string>
#include <vector>

#include "map_data.h"

enum class export_format { gpx, geojson };

// The format that the path's ending asks for (.gpx; .geojson or .json; in any case):
// empty on success, else the line that refuses it.
[[nodiscard]] std::string export_format_of(const std::string &path, export_format &format);

// The file in pieces, for writing it while the run goes on: its start, one piece per
// photo (first: the first one), and its end.
[[nodiscard]] std::string export_start(export_format format);
void append_export_photo(std::string &out, const map_photo &photo, export_format format,
                         bool first);
[[nodiscard]] std::string export_end(export_format format);

// The file's text, the pieces together: one waypoint or feature per photo, in the order given.
[[nodiscard]] std::string make_export(const std::vector<map_photo> &photos, export_format format);
