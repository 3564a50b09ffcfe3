// The map page of a run: one self-contained HTML file with Leaflet inlined, the photos as
// numbered markers with popups, the tracks as lines, and a panel of the photos skipped.
#pragma once

#include <cstddef>
#include <string>

#include "leaflet.h"
#include "map_data.h"

// The most points the page draws for all lines together, and the largest thumbnail (in
// bytes) it embeds.
constexpr std::size_t map_line_points = 20000;
constexpr std::size_t map_thumbnail_bytes = 64 * 1024;

// The page's text. Every text from photos and tracks goes into it as JSON data, which the
// page's own script puts into the document as text, never as markup.
[[nodiscard]] std::string make_map_page(const map_contents &contents, const leaflet_files &leaflet);
