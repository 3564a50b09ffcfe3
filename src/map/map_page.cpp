// The map page: Leaflet and Leaflet.markercluster, the page's own style and script, and the
// run's data as JSON in a script element of type application/json.
#include "map_page.h"

#include <algorithm>
#include <cstdint>

#include "line_simplify.h"
#include "place_text.h"

// Nothing but the tiles comes from elsewhere; the policy holds the page to that.
static const char page_head[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: https://tile.openstreetmap.org">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>pellmoro map</title>
)";

// page_script assigns these class names and ids (map_page_start writes the map element), so a
// rename has to be made in both places. The marker's 13px radius is half of the 26 px icon height
// set in the script: a one-digit marker comes out as a circle, a wider one as a pill. With
// border-box the white border counts within that size, so the icon's anchor stays at its centre.
static const char page_style[] = R"(html, body { height: 100%; margin: 0; }
#map { position: absolute; inset: 0; background: #e8ecef; }
.pm-marker { display: flex; align-items: center; justify-content: center; box-sizing: border-box;
  background: #1565c0; color: #fff; border: 2px solid #fff; border-radius: 13px;
  font: bold 12px sans-serif; box-shadow: 0 0 3px rgba(0,0,0,.6); }
.pm-popup { font: 13px sans-serif; }
.pm-name { font-weight: bold; word-break: break-all; margin-bottom: 4px; }
.pm-thumb { display: block; max-width: 240px; max-height: 180px; margin: 4px 0; }
.pm-label { color: #555; }
#pm-panel { position: absolute; top: 10px; right: 10px; z-index: 1000; max-width: 40%;
  max-height: 45%; overflow: auto; background: rgba(255,255,255,.92); padding: 6px 10px;
  border-radius: 4px; font: 13px sans-serif; box-shadow: 0 1px 5px rgba(0,0,0,.4); }
#pm-panel ul { margin: 4px 0 0; padding-left: 18px; }
.pm-skip-name { font-weight: bold; word-break: break-all; }
)";

// Builds every element from the data with textContent and attributes, never from markup.
static const char page_script[] = R"((function () {
'use strict';
var data = JSON.parse(document.getElementById('pm-data').textContent);
function el(tag, cls, text) {
  var e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}
function row(box, label, value) {
  var line = el('div');
  line.appendChild(el('span', 'pm-label', label + ': '));
  line.appendChild(document.createTextNode(value));
  box.appendChild(line);
}
function popup(p) {
  var box = el('div', 'pm-popup');
  box.appendChild(el('div', 'pm-name', p.n + '. ' + p.name));
  if (p.thumb) {
    var img = el('img', 'pm-thumb');
    img.alt = p.name;
    img.src = 'data:image/jpeg;base64,' + p.thumb;
    box.appendChild(img);
  }
  row(box, 'Position', p.pos);
  if (p.time) row(box, 'Time (UTC)', p.time);
  if (p.alt !== undefined) row(box, 'Altitude', p.alt + ' m');
  row(box, 'Matched', p.matched);
  return box;
}
var map = L.map('map');
L.tileLayer('https://tile.openstreetmap.org/{z}/{x}/{y}.png', {maxZoom: 19,
  attribution: '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> contributors'
}).addTo(map);
var bounds = L.latLngBounds([]);
data.lines.forEach(function (line) {
  var points = [];
  for (var i = 0; i + 1 < line.points.length; i += 2)
    points.push([line.points[i] / 1e7, line.points[i + 1] / 1e7]);
  var drawn = L.polyline(points, {color: '#d84315', weight: 3, opacity: 0.85}).addTo(map);
  drawn.bindTooltip(el('span', null, line.label), {sticky: true});
  points.forEach(function (q) { bounds.extend(q); });
});
var markers = data.photos.map(function (p) {
  var width = Math.max(26, 8 + 7 * String(p.n).length);
  var icon = L.divIcon({className: 'pm-marker', html: el('span', null, String(p.n)),
    iconSize: [width, 26], iconAnchor: [width / 2, 13], popupAnchor: [0, -13]});
  var at = [p.lat / 1e7, p.lon / 1e7];
  bounds.extend(at);
  return L.marker(at, {icon: icon, title: p.name}).bindPopup(function () { return popup(p); },
    {maxWidth: 300});
});
var panel = el('div');
panel.id = 'pm-panel';
panel.appendChild(el('div', null, data.photos.length + (data.photos.length === 1 ? ' photo' :
  ' photos') + ' on the map, ' + data.skipped.length + ' skipped or left'));
if (data.skipped.length) {
  var list = el('ul');
  data.skipped.forEach(function (s) {
    var item = el('li', 'pm-skip');
    item.appendChild(el('span', 'pm-skip-name', s.name));
    item.appendChild(el('span', 'pm-skip-reason', ': ' + s.reason));
    list.appendChild(item);
  });
  panel.appendChild(list);
}
L.DomEvent.disableClickPropagation(panel);
L.DomEvent.disableScrollPropagation(panel);
document.body.appendChild(panel);
if (bounds.isValid()) map.fitBounds(bounds, {padding: [30, 30], maxZoom: 18});
else map.setView([20, 0], 2);
// Markers whose centres lie closer than about a marker's width (26 px), which would hide each
// other's numbers, are drawn as one cluster showing their count; a click zooms in on them, or
// at the last zoom spreads them out. Without Leaflet.markercluster, each marker on its own.
if (L.markerClusterGroup)
  L.markerClusterGroup({maxClusterRadius: 28, chunkedLoading: true}).addTo(map).addLayers(markers);
else
  markers.forEach(function (m) { m.addTo(map); });
})();
)";

// Standard base64, for the thumbnails' data URIs, appended to out: written into its room
// in place, as the thumbnails are most of the page's bytes.
static void append_base64(std::string &out, const std::vector<std::uint8_t> &bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // whole counts the bytes that form full groups of three, the rest being one or two bytes. For
    // 5 bytes whole is 3, and out grows by (5 + 2) / 3 * 4 = 8 characters.
    const std::size_t at = out.size(), whole = bytes.size() / 3 * 3;
    out.resize(at + (bytes.size() + 2) / 3 * 4);
    // Taken only after the resize, which may move the string's buffer. For empty bytes it points
    // at the terminating null and nothing is written through it.
    char *to = &out[at];
    const std::uint8_t *from = bytes.data();
    for (std::size_t i = 0; i < whole; i += 3, to += 4) {
        // Three bytes make 24 bits, cut into four six-bit indexes. A JPEG's usual start FF D8 FF
        // gives 63, 61, 35 and 63, that is "/9j/".
        const std::uint32_t v =
            std::uint32_t(from[i]) << 16 | std::uint32_t(from[i + 1]) << 8 | from[i + 2];
        // The first index needs no mask: v has 24 bits, so the shift by 18 leaves at most 63.
        to[0] = digits[v >> 18], to[1] = digits[(v >> 12) & 63];
        to[2] = digits[(v >> 6) & 63], to[3] = digits[v & 63];
    }
    // A rest of one byte gives two digits and "==", a rest of two gives three digits and "=". The
    // missing low bits count as zero: a single FF becomes "/w==".
    if (const std::size_t n = bytes.size() - whole; n > 0) {
        std::uint32_t v = std::uint32_t(from[whole]) << 16;
        // The second byte exists only when two are left; reading it for one would pass the end of
        // the vector.
        if (n > 1)
            v |= std::uint32_t(from[whole + 1]) << 8;
        to[0] = digits[v >> 18], to[1] = digits[(v >> 12) & 63];
        to[2] = n > 1 ? digits[(v >> 6) & 63] : '=', to[3] = '=';
    }
}

// A thumbnail the page embeds: a JPEG (it starts so) of at most map_thumbnail_bytes.
static bool embeds(const std::vector<std::uint8_t> &thumbnail) {
    // The size is tested first, so that the two bytes compared are there; an empty thumbnail fails
    // here too. A thumbnail that does not pass just leaves the "thumb" key out, and the popup then
    // has no image.
    return thumbnail.size() >= 2 && thumbnail.size() <= map_thumbnail_bytes &&
           thumbnail[0] == 0xFF && thumbnail[1] == 0xD8;
}

// The photo's JSON up to its thumbnail, without the closing brace. Its longitude as the export
// writes it, so that both show 180° E at -180°.
static std::string photo_json(const map_photo &p) {
    // Used for both the number that places the marker and the text in the popup, so that the two
    // agree.
    const std::int64_t lon = longitude_in_range(p.position.lon);
    // Coordinates go out as integers in ten-millionths, which the script divides by 1e7. The path
    // is outside text and has to pass through json_string; the numbers and the degree texts hold
    // nothing that needs escaping.
    std::string out = "{\"n\":" + std::to_string(p.number) + ",\"name\":" + json_string(p.path) +
                      ",\"lat\":" + std::to_string(p.position.lat) +
                      ",\"lon\":" + std::to_string(lon) + ",\"pos\":\"" +
                      degrees_text(p.position.lat) + ", " + degrees_text(lon) + "\"";
    // An absent time or altitude leaves its key out rather than writing null: the script drops the
    // row when the key is undefined.
    if (p.time_ms)
        out += ",\"time\":\"" + iso_utc_text(*p.time_ms) + "\"";
    if (p.altitude_mm)
        out += ",\"alt\":\"" + metres_text(*p.altitude_mm) + "\"";
    out += ",\"matched\":" + json_string(p.matched);
    return out;
}

// The photo's JSON appended to out, its thumbnail encoded straight into out's room.
static void append_photo_json(std::string &out, const map_photo &p) {
    out += photo_json(p);
    if (embeds(p.thumbnail)) {
        // Base64 uses no quote, backslash or angle bracket, so it can go between the quotes
        // without json_string, which would make another copy of the largest value.
        out += ",\"thumb\":\"";
        append_base64(out, p.thumbnail);
        out += '"';
    }
    out += '}';
}

// A line's points as one flat array of latitudes and longitudes in ten-millionths.
static std::string line_json(const std::string &label, const std::vector<latlon> &points) {
    std::string out = "{\"label\":" + json_string(label) + ",\"points\":[";
    // Latitude comes first in each pair, as the script reads the array two by two and hands the
    // pairs to Leaflet in that order. A line without points gives an empty array.
    for (std::size_t i = 0; i < points.size(); ++i)
        out += (i ? "," : "") + std::to_string(points[i].lat) + "," + std::to_string(points[i].lon);
    return out + "]}";
}

// The text returned ends inside the open "photos" array, so it is no complete page until the
// photos and then map_page_end have been appended.
std::string map_page_start(const leaflet_files &leaflet, const std::vector<map_line> &lines) {
    // The loop below takes lines[i].label for thinned[i], so the thinned lines have to keep the
    // number and order of the lines given.
    const auto thinned = simplify_lines(lines, map_line_points);
    std::size_t points = 0;
    for (const std::vector<latlon> &line : thinned)
        points += line.size();
    std::string page;
    // 24 characters a point cover the longest pair, "-900000000,-1800000000," with 23. The sum
    // only spares reallocations; a longer page still grows as needed.
    page.reserve(leaflet.style.size() + leaflet.script.size() + leaflet.cluster_style.size() +
                 leaflet.cluster_script.size() + points * 24 + 16384);
    for (const char *part : {page_head, "<style>\n"})
        page += part;
    page += leaflet.style;
    if (!leaflet.cluster_style.empty())
        page += "</style>\n<style>\n" + leaflet.cluster_style;
    // The page's own style follows the library styles, because of two rules of equal weight the
    // later one wins in CSS.
    for (const char *part : {"</style>\n<style>\n", page_style, "</style>\n<script>\n"})
        page += part;
    page += leaflet.script;
    // The cluster script extends Leaflet's L object and so has to come after Leaflet's script.
    // When it is empty, page_script finds no L.markerClusterGroup and adds the markers one by one.
    if (!leaflet.cluster_script.empty())
        page += "\n</script>\n<script>\n" + leaflet.cluster_script;
    page += "\n</script>\n</head>\n<body>\n"
            "<div id=\"map\"></div>\n<script type=\"application/json\" id=\"pm-data\">"
            "{\"lines\":[";
    for (std::size_t i = 0; i < thinned.size(); ++i)
        page += (i ? ",\n" : "\n") + line_json(lines[i].label, thinned[i]);
    page += "],\n\"photos\":[";
    return page;
}

// The caller must set first for exactly the first photo. A missing or extra comma would make
// JSON.parse throw, and the script would stop before it made the map.
void append_map_photo(std::string &out, const map_photo &photo, bool first) {
    out += first ? "\n" : ",\n";
    append_photo_json(out, photo);
}

// Closes the "photos" array that map_page_start opened, so it comes once, after the last photo.
// With no photos at all the array is simply empty.
std::string map_page_end(const std::vector<map_skip> &skipped) {
    std::string out = "],\n\"skipped\":[";
    for (std::size_t i = 0; i < skipped.size(); ++i)
        out += (i ? ",\n" : "\n") + std::string("{\"name\":") + json_string(skipped[i].path) +
               ",\"reason\":" + json_string(skipped[i].reason) + "}";
    out += "]}";
    // The script runs as soon as the browser reaches it, so it has to stand after both the map
    // element and the data element that it looks up.
    for (const char *part : {"</script>\n<script>\n", page_script, "</script>\n</body>\n</html>\n"})
        out += part;
    return out;
}

std::string make_map_page(const map_contents &contents, const leaflet_files &leaflet) {
    std::string page = map_page_start(leaflet, contents.lines);
    // An estimate of the photos' share: 512 characters each for keys and numbers, plus the texts
    // and the thumbnail at four characters for three bytes, so 30000 bytes count as 40000. Without
    // it the page would be copied repeatedly while it grows.
    std::size_t room = 0;
    for (const map_photo &p : contents.photos)
        room += 512 + p.path.size() + p.matched.size() + p.thumbnail.size() / 3 * 4;
    page.reserve(page.size() + room + 16384);
    for (std::size_t i = 0; i < contents.photos.size(); ++i)
        append_map_photo(page, contents.photos[i], i == 0);
    return page + map_page_end(contents.skipped);
}
