// The map page of a run: one self-contained HTML file with Leaflet inlined, the photos as
// numbered markers with popups (clustered where they would overlap, with
// Leaflet.markercluster inlined too), the tracks as lines, and a panel of the photos skipped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "leaflet.h"
#include "map_data.h"

// The most points the page draws for all lines together, and the largest thumbnail (in
// bytes) it embeds.
constexpr std::size_t map_line_points = 20000;
constexpr std::size_t map_thumbnail_bytes = 64 * 1024;

// The page in three pieces, for writing it while the run goes on: the start, with Leaflet
// and the lines (thinned to map_line_points in all); one piece per photo, in image order
// (first: the first photo); and the end, with the photos skipped or left.
[[nodiscard]] std::string map_page_start(const leaflet_files &leaflet,
                                         const std::vector<map_line> &lines);
void append_map_photo(std::string &out, const map_photo &photo, bool first);
[[nodiscard]] std::string map_page_end(const std::vector<map_skip> &skipped);

// The page's text, the three pieces together. Every text from photos and tracks goes into it as
// JSON data, which the page's own script puts into the document as text, never as markup.
[[nodiscard]] std::string make_map_page(const map_contents &contents, const leaflet_files &leaflet);
