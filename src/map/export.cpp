// GPX 1.1 waypoints and GeoJSON points of the photos that got a position.
#include "export.h"

#include <algorithm>

#include "place_text.h"
#include "text/text.h"

// Builds the export text in pieces that join to one document: export_start opens it,
// append_export_photo adds one entry per photo, and export_end closes what the start opened. The
// pieces hold no state between calls, so the caller must keep this order and pass the same format
// throughout. make_export runs the same sequence in memory. The format comes from the path's
// ending and is left unset when the path is refused.
std::string export_format_of(const std::string &path, export_format &format) {
    if (ends_in(path, {".gpx"})) {
        format = export_format::gpx;
        return {};
    }
    if (ends_in(path, {".geojson", ".json"})) {
        format = export_format::geojson;
        return {};
    }
    return "Cannot tell the export's format from its name " + path +
           ": it must end in .gpx, .geojson or .json";
}

// A waypoint: the schema wants ele and time before name, and longitudes below 180; how the
// photo was matched goes into desc.
static std::string gpx_waypoint(const map_photo &photo) {
    std::string out = "<wpt lat=\"" + degrees_text(photo.position.lat) + "\" lon=\"" +
                      degrees_text(longitude_in_range(photo.position.lon)) + "\">";
    // Tests whether there is an altitude, not its value: 0 mm still gives an ele element.
    if (photo.altitude_mm)
        out += "<ele>" + metres_text(*photo.altitude_mm) + "</ele>";
    if (photo.time_ms)
        out += "<time>" + iso_utc_text(*photo.time_ms) + "</time>";
    out += "<name>" + xml_text(photo.path) + "</name>";
    if (!photo.matched.empty())
        out += "<desc>" + xml_text(photo.matched) + "</desc>";
    return out + "</wpt>\n";
}

// A feature; GeoJSON gives a point as [longitude, latitude].
static std::string geojson_feature(const map_photo &photo) {
    // A missing time or altitude becomes null, where GPX leaves the element out, so every feature
    // has the same keys.
    return "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[" +
           degrees_text(longitude_in_range(photo.position.lon)) + "," +
           degrees_text(photo.position.lat) +
           "]},\"properties\":{\"name\":" + json_string(photo.path) +
           ",\"time\":" + (photo.time_ms ? "\"" + iso_utc_text(*photo.time_ms) + "\"" : "null") +
           ",\"altitude\":" + (photo.altitude_mm ? metres_text(*photo.altitude_mm) : "null") +
           ",\"matched\":" + json_string(photo.matched) + "}}";
}

std::string export_start(export_format format) {
    if (format == export_format::geojson)
        return "{\"type\":\"FeatureCollection\",\"features\":[";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"pellmoro\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
}

void append_export_photo(std::string &out, const map_photo &photo, export_format format,
                         bool first) {
    // The comma goes before a feature, as JSON allows none after the last: two photos give "\n",
    // A, ",\n", B. So first must be true for the first photo alone; GPX ignores it.
    if (format == export_format::gpx)
        out += gpx_waypoint(photo);
    else
        out += (first ? "\n" : ",\n") + geojson_feature(photo);
}

std::string export_end(export_format format) {
    // Without photos the GeoJSON is still valid, with an empty features array.
    return format == export_format::gpx ? "</gpx>\n" : "\n]}\n";
}

std::string make_export(const std::vector<map_photo> &photos, export_format format) {
    std::string out = export_start(format);
    for (std::size_t i = 0; i < photos.size(); ++i)
        append_export_photo(out, photos[i], format, i == 0);
    return out + export_end(format);
}
