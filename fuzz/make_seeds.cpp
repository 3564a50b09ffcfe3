// Writes the seed inputs of the fuzz targets: small JPEG files with EXIF data in both byte
// orders, for the matching model and another, with all, some, misfit or no GPS entries,
// behind SOI or a JFIF segment, with XMP around and XMP positions, with fill bytes, with a
// thumbnail and a maker note, with GPSInfo pointing at the Exif IFD, and cut short; a few
// DATA.TXT texts; small GPX, KML and NMEA tracks; FIT files and location histories in JSON;
// RAW and HEIF photos; and XMP sidecars.
//
// usage: make_seeds FOLDER   (writes FOLDER/jpeg, FOLDER/geotag, FOLDER/data, FOLDER/track,
//                             FOLDER/fit, FOLDER/json, FOLDER/container and FOLDER/sidecar)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libexif/exif-data.h>
#include <sys/stat.h>

#include "fit_fixtures.h"
#include "hostile_exif.h"
#include "jpeg_fixtures.h"
#include "raw_fixtures.h"

namespace {

// Kinds of GPS data in a seed: none writes no GPS entry, all writes latitude, longitude and
// altitude with their refs, some writes a latitude without its ref, and misfit writes a latitude
// of the wrong format and size.
enum class gps { none, all, some, misfit };
enum class extra { none, thumbnail_and_maker_note };

// Builds the document with the test helpers and returns its saved bytes. The order must go both to
// new_document and to rationals, because values are handed over as raw bytes that already have to
// be in the document's byte order.
bytes exif_payload(const char *model, ExifByteOrder order, gps kind, extra more = extra::none) {
    document_ptr owner = new_document(order, {});
    ExifData *doc = owner.get();
    // Turns off libexif's option of bringing data in line with the EXIF specification, as the
    // misfit latitude below has a format and count that the specification does not allow.
    exif_data_unset_option(doc, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // The count of an ASCII entry includes the closing zero byte that text() adds, so "Test"
    // counts 5; for the model, m.size() already includes it.
    add_entry(doc, EXIF_IFD_0, EXIF_TAG_MAKE, EXIF_FORMAT_ASCII, 5, text("Test"));
    bytes m = text(model);
    add_entry(doc, EXIF_IFD_0, EXIF_TAG_MODEL, EXIF_FORMAT_ASCII, m.size(), m);
    // Entries in the Exif IFD make libexif write a pointer to it in IFD0, which is one of the two
    // entries gps_at_exif_ifd needs to find.
    add_entry(doc, EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, EXIF_FORMAT_RATIONAL, 1,
              rationals(order, {{1, 250}}));
    add_entry(doc, EXIF_IFD_INTEROPERABILITY, EXIF_TAG_INTEROPERABILITY_INDEX, EXIF_FORMAT_ASCII, 4,
              text("R98"));
    // 45 degrees, 30 minutes and 0 seconds, which is 45.5 degrees. Three rationals of 8 bytes each
    // make 24 bytes, and latitude and longitude share them.
    const bytes degrees = rationals(order, {{45, 1}, {30, 1}, {0, 1}});
    if (kind == gps::all || kind == gps::some)
        add_entry(doc, EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE, EXIF_FORMAT_RATIONAL, 3, degrees);
    // With the refs N and E the position is 45.5 north, 45.5 east. An altitude ref of 1 means
    // below sea level, so 100/1 reads as -100 m.
    if (kind == gps::all) {
        add_entry(doc, EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE_REF, EXIF_FORMAT_ASCII, 2, text("N"));
        add_entry(doc, EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE, EXIF_FORMAT_RATIONAL, 3, degrees);
        add_entry(doc, EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE_REF, EXIF_FORMAT_ASCII, 2, text("E"));
        add_entry(doc, EXIF_IFD_GPS, EXIF_TAG_GPS_ALTITUDE, EXIF_FORMAT_RATIONAL, 1,
                  rationals(order, {{100, 1}}));
        add_entry(doc, EXIF_IFD_GPS, EXIF_TAG_GPS_ALTITUDE_REF, EXIF_FORMAT_BYTE, 1, {1});
    }
    // One SHORT is 2 bytes where a reader of three rationals takes 24, so a reader that trusts the
    // tag without checking format and count would run past the value. The bytes are the same in
    // both orders: 7 in Motorola order, 1792 in Intel order.
    if (kind == gps::misfit) // a latitude too small for three rationals
        add_entry(doc, EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE, EXIF_FORMAT_SHORT, 1, {0, 7});
    if (more == extra::thumbnail_and_maker_note) {
        add_entry(doc, EXIF_IFD_EXIF, EXIF_TAG_MAKER_NOTE, EXIF_FORMAT_UNDEFINED, 20,
                  {0, 1, 0, 0x95, 0, 2, 0, 0, 0, 4, 'L', 'E', 'N', 0, 0, 0, 0, 0, 0, 0});
        // Just the start and end markers of a JPEG, with no image between them.
        const bytes thumbnail = {0xFF, 0xD8, 0xFF, 0xD9};
        // libexif frees data together with the document, by default with free, so the thumbnail
        // needs a malloc block of its own and cannot point into the local vector. The document
        // owns the block from here on.
        doc->data = static_cast<unsigned char *>(std::malloc(thumbnail.size()));
        std::memcpy(doc->data, thumbnail.data(), thumbnail.size());
        doc->size = static_cast<unsigned>(thumbnail.size());
    }
    // The bytes are produced while owner still holds the document; it is released on return.
    return save(doc);
}

// The payload with IFD0's GPSInfo entry pointed at the Exif IFD, as one camera writes it.
bytes gps_at_exif_ifd(bytes p) {
    const bool intel = p[6] == 'I';
    // Reads width bytes at a position as an unsigned number in the payload's byte order. For a
    // width of 4, 08 00 00 00 in Intel order and 00 00 00 08 in Motorola order both give 8.
    auto get = [&](std::size_t at, int width) {
        std::uint32_t v = 0;
        for (int i = 0; i < width; ++i)
            v |= std::uint32_t(p[at + i]) << (8 * (intel ? i : width - 1 - i));
        return v;
    };
    // The TIFF header holds the offset of IFD0 at its byte 4, which is byte 10 of the payload.
    // Offsets count from the TIFF header, so 6 is added: an offset of 8 puts IFD0 at 14.
    const std::size_t ifd0 = 6 + get(10, 4);
    // Zero means not found; a real value field lies behind the headers and can never be at 0.
    std::size_t gps_value = 0, exif_value = 0;
    // An IFD is a 2-byte count followed by entries of 12 bytes: tag, format, component count, and
    // at byte 8 the value or its offset.
    for (std::size_t i = 0; i < get(ifd0, 2); ++i) {
        const std::size_t e = ifd0 + 2 + 12 * i;
        // 0x8825 is the tag of the GPSInfo pointer and 0x8769 below that of the Exif IFD pointer.
        if (get(e, 2) == 0x8825)
            gps_value = e + 8;
        if (get(e, 2) == 0x8769)
            exif_value = e + 8;
    }
    // Both values are 4-byte offsets in the same byte order, so the raw bytes can be copied
    // without conversion. If either entry is missing the payload comes back unchanged, which is
    // why the caller asks for gps::all.
    if (gps_value && exif_value)
        std::memcpy(&p[gps_value], &p[exif_value], 4);
    return p;
}

// Not the tests' jfif_segment, xmp_segment and scan_data: JFIF 1.02, an APP1 that is neither
// Exif nor XMP (a space where XMP's name ends in a zero byte), and a scan with a stuffed FF
// and a restart marker in it.
const bytes jfif = segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0});
const bytes xmp = segment(0xE1, text("http://ns.adobe.com/xap/1.0/ <x:xmpmeta/>"));
// The scan header's length of 8 counts its own two bytes and the six after them, so the coded data
// starts at 0x12. Neither FF 00 nor the restart marker FF D0 ends the scan; the FF D9 at the end
// does.
const bytes scan = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00,
                    0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xD0, 0x78, 0xFF, 0xD9};

// Writes a whole file or ends the program with status 1, so a run that returns 0 has written its
// seeds in full. Files written before a failure stay in the folder.
void write(const std::string &path, const bytes &data) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    // fclose is part of the check because buffered bytes may reach the disk only then, and a full
    // disk can show up as late as that. Empty data passes, as 0 bytes written equals a size of 0.
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f)) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// A position prefix for the whole-image target: latitude and longitude, big-endian.
bytes position(std::int64_t lat, std::int64_t lon) {
    bytes p;
    // Eight bytes for each number, highest first, 16 in all. The cast to unsigned keeps the two's
    // complement bits: -5 becomes seven bytes FF and then FB, and 1800000000 becomes 00 00 00 00
    // 6B 49 D2 00.
    for (std::int64_t v : {lat, lon})
        for (int shift = 56; shift >= 0; shift -= 8)
            p.push_back(static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> shift));
    return p;
}

// Tracks of each format, with what the readers drop, merge and leave out.
void write_track_seeds(const std::string &dir) {
    // GPX, KML, NMEA, TCX, IGC and delimited text, with times that test zones and day changes:
    // 12:00:08.25+02:00 in the first text is 10:00:08.25 UTC, 1.25 s after the point before it,
    // and the fourth runs past midnight on 31 December 2024 with the date in its RMC lines alone.
    // A text's place in the list gives its file number, so new ones at the end leave the other
    // names unchanged.
    const char *tracks[] = {
        ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
         "<wpt lat=\"1\" lon=\"2\"><time>2024-06-01T09:00:00Z</time></wpt>\n"
         "<trk><name>Walk</name><trkseg>\n"
         "<trkpt lat=\"47.3769123\" lon=\"8.5417456\"><ele>408.3</ele>"
         "<time>2024-06-01T10:00:07Z</time></trkpt>\n"
         "<trkpt lat=\"-0.5\" lon=\"179.99999995\"><time>2024-06-01T12:00:08.25+02:00</time>"
         "</trkpt>\n</trkseg><trkseg><trkpt lat=\"91\" lon=\"0\"><time>x</time></trkpt>"
         "</trkseg></trk>\n<rte><rtept lat=\"3\" lon=\"4\"><time>2024-06-01T09:30:00</time>"
         "</rtept></rte></gpx>\n"),
        ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<g:gpx "
         "xmlns:g=\"http://www.topografix.com/GPX/1/0\"><g:trk><g:name>Z\xFCrich</g:name>"
         "<g:trkseg><g:trkpt lat=\"1\" lon=\"2\"><g:time>2024-06-01T10:00:00Z</g:time>"
         "</g:trkpt></g:trkseg></g:trk></g:gpx>"),
        ("<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
         "xmlns:gx=\"http://www.google.com/kml/ext/2.2\"><Document><Placemark><name>Ride</name>"
         "<gx:Track><when>2024-06-01T10:00:00Z</when><when>2024-06-01T10:00:05Z</when>"
         "<gx:coord>8.5 47.25 400</gx:coord><gx:coord>8.6 47.35</gx:coord></gx:Track>"
         "</Placemark><Placemark><TimeStamp><when>2024-06-01T11:00:00+01:00</when></TimeStamp>"
         "<Point><coordinates>8.75,47.5,1200</coordinates></Point></Placemark></Document></kml>"),
        ("$GPGGA,235958,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4A\r\n"
         "$GPRMC,235959,A,4807.038,N,01131.000,E,022.4,084.4,311224,003.1,W*6E\r\n"
         "$GPGGA,235959,4807.038,N,01131.000,E,1,08,0.9,545.5,M,46.9,M,,*4A\r\n"
         "$GNGGA,000000.5,4807.0380,S,01131.0000,W,1,08,0.9,-3.25,M,46.9,M,,\r\n"
         "$GPRMC,000002,V,,,,,,,010125,,\n$GLRMC,000004,A,9000.000,N,18000.000,W,0,0,010125,,\n"),
        ("<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [<!ENTITY a \"ha\">]>\n"
         "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">&a;</gpx>"),
        ("<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
         "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\"><trk><trkseg>"
         "<trkpt lat=\"1\" lon=\"2\"><time>2024-06-01T10:00:00Z</time><hdop>0.8</hdop>"
         "<sat>7</sat><extensions><gpxtpx:TrackPointExtension><gpxtpx:speed>5.5</gpxtpx:speed>"
         "<gpxtpx:course>359.9</gpxtpx:course></gpxtpx:TrackPointExtension></extensions>"
         "</trkpt><trkpt lat=\"1.1\" lon=\"2.1\"><time>2024-06-01T10:00:10Z</time>"
         "<speed>2.5</speed><course>0.5</course><hdop>3</hdop></trkpt></trkseg></trk></gpx>"),
        // Read in ranges: points around a comment and a CDATA section that hold "<trkpt".
        ("<?xml version=\"1.0\"?>\n<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><trk>"
         "<name>R</name><trkseg>\n<trkpt lat=\"1\" lon=\"2\"><time>2024-06-01T10:00:00Z</time>"
         "</trkpt>\n<trkpt lat=\"1.1\" lon=\"2\"><time>2024-06-01T10:00:01Z</time></trkpt>\n"
         "<!-- <trkpt lat=\"5\" lon=\"5\"><time>2024-06-01T10:00:02Z</time></trkpt> -->\n"
         "<trkpt lat=\"1.2\" lon=\"2\"><time>2024-06-01T10:00:03Z</time><desc><![CDATA[<trkpt "
         "lat=\"6\">]]></desc></trkpt>\n<trkpt lat=\"1.3\" lon=\"2\"><ele>4</ele>"
         "<time>2024-06-01T10:00:04Z</time></trkpt>\n<trkpt lat=\"1.4\" lon=\"2\">"
         "<time>2024-06-01T10:00:05Z</time></trkpt>\n</trkseg><trkseg>\n<trkpt lat=\"1.5\" "
         "lon=\"2\"><time>2024-06-01T10:00:06Z</time></trkpt>\n</trkseg></trk></gpx>\n"),
        ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TrainingCenterDatabase "
         "xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\" "
         "xmlns:ns3=\"http://www.garmin.com/xmlschemas/ActivityExtension/v2\"><Activities>"
         "<Activity><Lap><Track><Trackpoint><Time>2024-06-01T10:00:00Z</Time><Position>"
         "<LatitudeDegrees>47.1</LatitudeDegrees><LongitudeDegrees>8.2</LongitudeDegrees>"
         "</Position><AltitudeMeters>400.5</AltitudeMeters><Extensions><ns3:TPX><ns3:Speed>3.2"
         "</ns3:Speed></ns3:TPX></Extensions></Trackpoint><Trackpoint><Time>2024-06-01T10:00:01Z"
         "</Time></Trackpoint></Track><Track><Trackpoint><Time>2024-06-01T10:00:05Z</Time>"
         "<Position><LatitudeDegrees>-47.1</LatitudeDegrees><LongitudeDegrees>-8.2"
         "</LongitudeDegrees></Position></Trackpoint></Track></Lap></Activity></Activities>"
         "</TrainingCenterDatabase>\n"),
        ("AXCTabc123\r\nHFDTE311224\r\nHFPLTPILOTINCHARGE:Someone\r\n"
         "B2359584700000N00800000EA0040000410010\r\nB2359594700600N00800120EA0040100000010\r\n"
         "B0000014700600S00800120WV0040100411010\r\nB0000024730000N01130000EA-001200412010\r\n"
         "HFDTEDATE:010624,01\r\nB1000054700000N00800000EA0040000410\r\n"),
        ("SourceFile,GPSDateTime,GPSLatitude,GPSLongitude,GPSAltitude,GPSSpeed,GPSTrack\r\n"
         "a.jpg,2024:06:01 10:00:05Z,47.5,-8.25,400.5,36,359.99\r\n"
         "b.jpg,\"2024:06:01 12:00:06+02:00\",-47.5,8.25,,3.6,\r\n\r\n"
         "c.jpg,2024-06-01T10:00:07,47.5,8.25,-3,,\r\n"),
        ("Date;Time;Lat;Lng;Ele;GPSLatitudeRef;GPSLongitudeRef;GPSSpeed;GPSSpeedRef\n"
         "2024-06-01;9:00:05.5;47,25;8,5;412,25;S;W;10;N\n"
         "2024/06/01;10:00:06+01:00;47.25;8.5;;N;E;5;M\n"),
        ("timestamp\tlatitude\tlongitude\taltitude\n1717236005\t47\t8\t400\n"
         "1717236006500\t47\t8\t\n1717236007.25\t47\t8\t\n"),
        ("$GPGGA,235959,4700.000,N,00800.000,E,1,08,0.9,400,M,,,,\n"
         "$GPGLL,4700.000,S,00800.000,W,235959,A\n$GPGGA,000001,4700.000,N,00800.000,E,1,03,,,M,,,,"
         "\n"
         "$GPGLL,4700.000,N,00800.000,E,000002,A\n"),
        ("$GPRMC,100005,A,4700.000,N,00800.000,E,10.0,45.5,010624,,\n"
         "$GPGGA,100005,4700.000,N,00800.000,E,1,07,1.5,400,M,,,,\n"
         "$GPGLL,4700.060,N,00800.120,E,100006,A,A\n$GPRMC,100007,A,4700.120,N,00800.240,E,"
         "11.0,350.0,010624,,\n"),
    };
    int n = 0;
    // strlen takes everything up to the first zero byte, so a text in this list cannot hold one.
    // Other bytes go through unchanged, such as the single byte FC for the umlaut in the
    // ISO-8859-1 text.
    for (const char *t : tracks)
        write(dir + "/seed" + std::to_string(n++), bytes(t, t + std::strlen(t)));
}

// FIT files of records: both byte orders and header sizes, compressed timestamps, developer
// fields, an invalid position, two files chained, and one cut short.
void write_fit_seeds(const std::string &dir) {
    // The Unix time of 2024-06-01 10:00:00 UTC, turned into FIT's own time scale.
    const std::uint32_t t0 = fit_time(1717236000);
    // Builds the messages of one ride: a file header message and three records. The byte order
    // goes into both definitions, and the developer fields into that of the records alone.
    auto ride = [&](bool big_endian, const std::vector<std::uint8_t> &developer) {
        fit_messages m;
        // Local type 0 is bound to global message 0, FIT's file_id, with the creation time as
        // field 4 and the file type as field 0. The data line below gives type 4, an activity. A
        // definition has to come before the data that uses it.
        fit_define(m, 0, 0, {{4, 4, fit_uint32}, {0, 1, 0x00}}, big_endian);
        fit_data(m, 0, {t0, 4});
        fit_define(m, 1, fit_record,
                   {{fit_timestamp, 4, fit_uint32},
                    {fit_lat, 4, fit_sint32},
                    {fit_lon, 4, fit_sint32},
                    {fit_enhanced_altitude, 4, fit_uint32},
                    {fit_speed, 2, fit_uint16}},
                   big_endian, developer);
        // The values follow the order of the fields in the definition and are in FIT's scaled
        // units: altitude 4540 is 4540 / 5 - 500 = 408 m, and speed 3250 is 3.25 m/s. Semicircles
        // are signed and pass through the unsigned type bit by bit.
        fit_data(m, 1,
                 {t0 + 7, static_cast<std::uint32_t>(fit_semicircles(47.3769123)),
                  static_cast<std::uint32_t>(fit_semicircles(8.5417456)), 4540, 3250});
        // A valid time with everything else unset: FIT marks a missing value with the highest
        // number of its type, 0x7FFFFFFF for the signed coordinates and all bits set for the
        // unsigned fields.
        fit_data(m, 1, {t0 + 9, 0x7FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFF});
        // The 12 at the end is the compressed timestamp. FIT keeps only the low five bits of the
        // time there, to be read against the last full time: t0 is a multiple of 32 and the record
        // before is at t0 + 9, so 12 means t0 + 12. The altitude of 2500 is 0 m.
        fit_data(m, 1,
                 {0, static_cast<std::uint32_t>(fit_semicircles(-33.85)),
                  static_cast<std::uint32_t>(fit_semicircles(-151.2)), 2500, 100},
                 12);
        return m.data;
    };
    std::vector<bytes> files = {fit_file(ride(false, {}), 14), fit_file(ride(true, {}), 12),
                                fit_file(ride(false, {2, 5}), 14)};
    // Two complete files one behind the other, the first little-endian with a 14-byte header, the
    // second big-endian with a 12-byte one, so a reader has to start afresh with the second
    // header.
    bytes chained = files[0];
    chained.insert(chained.end(), files[1].begin(), files[1].end());
    files.push_back(chained);
    // By FIT's layout the header, the file_id definition and data, and the record definition take
    // 14 + 12 + 6 + 21 = 53 bytes, so a cut at 60 falls inside the first record.
    files.push_back(bytes(files[0].begin(), files[0].begin() + 60));
    int n = 0;
    for (const bytes &f : files)
        write(dir + "/seed" + std::to_string(n++), f);
}

// Records.json, Timeline.json and the iPhone's export, each small.
void write_json_seeds(const std::string &dir) {
    // The three exports write positions differently: as whole numbers of 1e-7 degrees, where
    // 473769123 is 47.3769123, as text with degree signs in UTF-8, and as geo: texts behind a byte
    // order mark. In the third, an offset of 12 minutes from 11:00+02:00 gives 09:12 UTC. The last
    // two texts are deeply nested arrays and a document that ends inside a string.
    const char *texts[] = {
        ("{\n  \"locations\": [{\n    \"latitudeE7\": 473769123,\n    \"longitudeE7\": 85417456,\n"
         "    \"accuracy\": 20,\n    \"altitude\": 408,\n    \"activity\": [{\n      \"activity\": "
         "[{\n        \"type\": \"STILL\",\n        \"confidence\": 100\n      }],\n"
         "      \"timestamp\": \"2024-06-01T10:00:07.123Z\"\n    }],\n    \"source\": \"WIFI\",\n"
         "    \"timestamp\": \"2024-06-01T10:00:07.123Z\"\n  }, {\n    \"latitudeE7\": "
         "-338567891,\n"
         "    \"longitudeE7\": -1512152967,\n    \"velocity\": 3,\n    \"heading\": 219,\n"
         "    \"timestampMs\": \"1717236010000\"\n  }]\n}\n"),
        ("{\"semanticSegments\": [{\"startTime\": \"2024-06-01T09:00:00.000+02:00\", \"visit\": "
         "{\"topCandidate\": {\"placeLocation\": {\"latLng\": \"47.1\xC2\xB0, 8.1\xC2\xB0\"}}}}, "
         "{\"startTime\": \"2024-06-01T10:00:00.000+02:00\", \"timelinePath\": [{\"point\": "
         "\"47.1234567\xC2\xB0, 8.1234567\xC2\xB0\", \"time\": "
         "\"2024-06-01T10:02:00.000+02:00\"}]}], "
         "\"rawSignals\": [{\"position\": {\"LatLng\": \"47.3769123\xC2\xB0, 8.5417456\xC2\xB0\", "
         "\"altitudeMeters\": 408.29998779296875, \"timestamp\": "
         "\"2024-06-01T10:00:07.000+02:00\", \"speedMetersPerSecond\": 1.25}}, {\"wifiScan\": "
         "{}}]}"),
        ("\xEF\xBB\xBF[{\"startTime\": \"2024-06-01T10:00:00.000+02:00\", \"visit\": "
         "{\"topCandidate\": "
         "{\"placeLocation\": \"geo:47.100000,8.100000\"}}}, {\"startTime\": "
         "\"2024-06-01T11:00:00.000+02:00\", \"timelinePath\": [{\"point\": "
         "\"geo:47.123456,8.123456\", "
         "\"durationMinutesOffsetFromStartTime\": \"12\"}]}]"),
        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]"
        "]",
        "{\"locations\": [{\"latitudeE7\": 1, \"longitudeE7\": 2, \"timestampMs\": 17172360000",
    };
    int n = 0;
    for (const char *t : texts)
        write(dir + "/seed" + std::to_string(n++), bytes(t, t + std::strlen(t)));
}

// RAW and HEIF photos, each behind the byte that picks its container: TIFF RAW with each
// magic, CR3 with and without its thumbnail and position, RAF, and small HEIF and AVIF
// files where libheif has their encoders.
void write_container_seeds(const std::string &dir) {
    std::vector<bytes> seeds;
    // Puts the container's byte in front of the file: 0 for TIFF RAW, 1 for CR3, 2 for RAF, 3 for
    // HEIF and AVIF. These numbers must agree with those the fuzz target reads, or a seed would
    // reach the wrong reader.
    auto add = [&seeds](unsigned char kind, const bytes &file) {
        seeds.push_back(concat({{kind}, file}));
    };
    raw_meta m;
    m.thumbnail = fake_jpeg(40);
    // Six seeds for each byte order, four TIFF files, one CR3 and one RAF, so this loop makes
    // seeds 0 to 11. The magic 42 is that of plain TIFF.
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA}) {
        m.order = order;
        for (unsigned magic : {42u, 0x4F52u, 0x5352u, 0x0055u})
            add(0, tiff_raw_file(m, magic, 16));
        add(1, cr3_file(canon_boxes(m, order == EXIF_BYTE_ORDER_MOTOROLA), 16));
        add(2, raf_file(jpeg_with_exif(m), 16));
    }
    // A fresh raw_meta, so neither the thumbnail nor the byte order set on m carries over.
    raw_meta bare;
    bare.position = false;
    add(1, cr3_file(canon_boxes(bare), 0));
    // Called before any HEIF file is made, so that libheif has its plugins loaded, and paired with
    // heif_deinit after the last one.
    heif_init(nullptr);
    // m still has the Motorola order from the last pass of the loop above, so both files are made
    // with it.
    for (heif_compression_format format : {heif_compression_HEVC, heif_compression_AV1}) {
        std::string why_not;
        // An empty result means that the file could not be made, and why_not says why. That is
        // reported but does not fail the run, so the number of seeds depends on the machine;
        // without HEVC, the AVIF file becomes seed 13 in place of 14.
        if (const bytes heif = heif_file(m, format, 16, true, why_not); !heif.empty())
            add(3, heif);
        else
            std::printf("make_seeds: no HEIF seed of format %d: %s\n", format, why_not.c_str());
    }
    heif_deinit();
    int n = 0;
    for (const bytes &seed : seeds)
        write(dir + "/seed" + std::to_string(n++), seed);
}

// Sidecars as photo managers write them: darktable's (no wrapper, a history), Lightroom's
// (wrapped, padded), one in UTF-16, one with its position in the seconds form, and some that
// are refused.
void write_sidecar_seeds(const std::string &dir) {
    // These hold opening tags only, so each text below has to close what it opens. exif starts
    // with a space so that it can follow an element name or another attribute directly.
    const std::string rdf = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
    const std::string meta = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
    const std::string exif = " xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"";
    // Coordinates are degrees and minutes, or degrees, minutes and seconds, with the direction as
    // last letter: 51,30.123456N is 51 + 30.123456 / 60 = 51.5020576, and 47,37,13.8S is -(47 + 37
    // / 60 + 13.8 / 3600) = -47.6205. The second text has no position at all, and the fourth has a
    // latitude without a longitude.
    const std::string texts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + meta + rdf +
            "<rdf:Description rdf:about=\"\"" + exif +
            " xmlns:darktable=\"http://darktable.sf.net/\" exif:GPSLatitude=\"51,30.123456N\""
            " exif:GPSLongitude=\"0,7.5W\" exif:GPSAltitude=\"35/1\"><darktable:history><rdf:Seq>"
            "<rdf:li darktable:num=\"0\" darktable:operation=\"exposure\"/></rdf:Seq>"
            "</darktable:history></rdf:Description></rdf:RDF></x:xmpmeta>\n",
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + meta + rdf +
            "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
            "xmp:Rating=\"3\"><dc:subject xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><rdf:Bag>"
            "<rdf:li>a</rdf:li></rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>" +
            std::string(200, ' ') + "<?xpacket end=\"w\"?>",
        meta + rdf + "<rdf:Description" + exif +
            "><exif:GPSLatitude>47,37,13.8S</exif:GPSLatitude>"
            "<exif:GPSLongitude>8,7,24.44E</exif:GPSLongitude><exif:GPSTimeStamp>"
            "2024-06-15T08:10:07Z</exif:GPSTimeStamp></rdf:Description></rdf:RDF></x:xmpmeta>",
        rdf + "<rdf:Description" + exif + " exif:GPSLatitude=\"1,2N\"/></rdf:RDF>",
        "<!DOCTYPE x [<!ENTITY a \"b\">]>" + meta + "&a;</x:xmpmeta>",
        meta + rdf + "<rdf:Description" + exif +
            "><exif:GPSLatitude rdf:parseType=\"Other\">x"
            "</exif:GPSLatitude></rdf:Description></rdf:RDF></x:xmpmeta>",
    };
    int n = 0;
    for (const std::string &t : texts)
        write(dir + "/seed" + std::to_string(n++), bytes(t.begin(), t.end()));
    // The byte order mark of little-endian UTF-16, followed by the second text with a zero high
    // byte behind each of its bytes: the character < becomes 3C 00.
    bytes utf16 = {0xFF, 0xFE};
    for (char c : texts[1]) {
        utf16.push_back(static_cast<unsigned char>(c));
        utf16.push_back(0);
    }
    // A name outside the numbering, so texts can be added above without moving this seed.
    write(dir + "/seed_utf16", utf16);
}

} // namespace

// Makes the folders first, as the writers expect them to exist, then collects all images in memory
// and writes them, and last runs the writer of each other kind. Returns 2 for wrong usage and 0
// when done; a failed write ends the program from within write.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::puts("usage: make_seeds FOLDER");
        return 2;
    }
    const std::string dir = argv[1];
    // The empty name comes first and makes FOLDER itself, whose parent must exist, since mkdir
    // makes one level. The result is not checked: a folder left from an earlier run is fine, and
    // one that could not be made shows up when write fails to open a file in it.
    for (const char *sub :
         {"", "/jpeg", "/geotag", "/data", "/track", "/fit", "/json", "/container", "/sidecar"})
        mkdir((dir + sub).c_str(), 0777);

    // An image's place in this list gives its file number and also its position prefix in the
    // geotag folder, so an insertion in the middle changes both for the images behind it.
    std::vector<bytes> images;
    // 2 models, 2 byte orders and 4 kinds of GPS data make seeds 0 to 15.
    for (const char *model : {"YDXJ 2", "NIKON D7000"})
        for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA})
            for (gps kind : {gps::none, gps::all, gps::some, gps::misfit}) {
                const bytes exif = segment(0xE1, exif_payload(model, order, kind));
                images.push_back(concat({soi, exif, scan}));
            }
    // The segment shared by the images below that vary what surrounds the EXIF data: Intel order,
    // with a latitude that has no ref. The one of the same name in the loop above is separate.
    const bytes exif = segment(0xE1, exif_payload("YDXJ 2", EXIF_BYTE_ORDER_INTEL, gps::some));
    images.push_back(concat({soi, jfif, exif, scan}));
    images.push_back(concat({soi, xmp, exif, xmp, scan}));
    // XMP positions to bring in step: attributes in front of the Exif segment, elements
    // behind it, and one without room in its padding.
    images.push_back(
        concat({soi,
                xmp_packet_segment(" exif:GPSLatitude=\"47,37.23N\" exif:GPSAltitude=\"20/1\"",
                                   "<exif:GPSLongitude>8,7.4N</exif:GPSLongitude>", 100),
                exif, scan}));
    images.push_back(concat({soi, exif,
                             xmp_packet_segment("",
                                                "<exif:GPSLatitude>1,2.5S</exif:GPSLatitude>"
                                                "<exif:GPSLongitude>3,4.5W</exif:GPSLongitude>",
                                                0),
                             scan}));
    // The exif namespace and values written with references, single quotes, comments and
    // references elsewhere; and a packet that is not well-formed.
    images.push_back(concat(
        {soi, exif,
         xmp_packet_segment(" xmlns:ex=\"http:&#x2F;&#x2F;ns.adobe.com&#x2F;exif&#x2F;1.0&#x2F;\""
                            " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Label=\"a &amp; b\""
                            " ex:GPSLatitude = '47,37.23&#x4E;'",
                            "<!-- ex:GPSLatitude --><ex:GPSLongitude>8,7.4&#69;</ex:GPSLongitude>"
                            "<ex:GPSAltitudeRef>1</ex:GPSAltitudeRef>",
                            60),
         scan}));
    // A section and a trailer inside properties, and a document type with entities.
    images.push_back(
        concat({soi, exif,
                xmp_packet_segment(" exif:GPSLatitude=\"1,2.5S\"",
                                   "<exif:GPSLongitude><![CDATA[3,4.5W]]></exif:GPSLongitude>"
                                   "<exif:GPSAltitude>1/1<?xpacket end=\"w\"?></exif:GPSAltitude>",
                                   20),
                scan}));
    // Entity b expands to three times a, so a reader that resolves entities gets "hahaha" behind
    // the latitude, and one that does not sees the reference as it stands.
    const std::string doctype =
        "<!DOCTYPE x:xmpmeta [<!ENTITY a \"ha\"><!ENTITY b \"&a;&a;&a;\">]>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:GPSLatitude=\"1,2.5S&b;\" "
        "exif:GPSLongitude=\"3,4.5W\"/></rdf:RDF></x:xmpmeta>  <?xpacket end=\"w\"?>";
    // text() ends the name in the zero byte that an XMP segment needs there; the document is then
    // appended from a std::string, without a zero of its own.
    bytes packet = text("http://ns.adobe.com/xap/1.0/");
    packet.insert(packet.end(), doctype.begin(), doctype.end());
    images.push_back(concat({soi, exif, segment(0xE1, packet), scan}));
    // A bare & is not allowed in an XML attribute, so the packet is malformed although its
    // position looks complete.
    images.push_back(
        concat({soi, exif,
                xmp_packet_segment(" exif:GPSLatitude=\"1,2.5S\" bad:x=\"&\"",
                                   "<exif:GPSLongitude>3,4.5W</exif:GPSLongitude>", 20),
                scan}));
    // JPEG allows any number of FF bytes in front of a marker, so the Exif marker here reads FF FF
    // FF E1.
    images.push_back(concat({soi, {0xFF, 0xFF}, exif, scan})); // fill bytes
    images.push_back(concat({soi, jfif, scan}));               // no EXIF
    images.push_back(concat({soi, scan}));
    images.push_back(concat({soi, exif})); // ends behind the Exif segment
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA}) {
        images.push_back(concat({soi,
                                 segment(0xE1, exif_payload("Canon EOS 6D", order, gps::none,
                                                            extra::thumbnail_and_maker_note)),
                                 scan}));
        // gps::all makes sure that IFD0 has a GPSInfo entry to redirect; without one,
        // gps_at_exif_ifd would change nothing.
        images.push_back(concat(
            {soi, segment(0xE1, gps_at_exif_ifd(exif_payload("Phone", order, gps::all))), scan}));
    }
    // The cuts fall inside the start marker (1), between the two length bytes of the JFIF segment
    // (5), behind the first byte of the Exif marker (2 for SOI, the JFIF segment and 1 more), and
    // halfway through the file.
    const bytes whole = concat({soi, jfif, exif, scan});
    for (std::size_t cut : {std::size_t(1), std::size_t(5), jfif.size() + 3, whole.size() / 2})
        images.push_back(bytes(whole.begin(), whole.begin() + cut));

    // An ordinary zero, a negative and a large value, and two that need all 64 bits to be judged:
    // the longitude 4294967301 would look like 5 if only its low 32 bits were kept.
    const bytes positions[] = {position(0, 0), position(-5, 1800000000),
                               position(INT64_MIN, (std::int64_t(1) << 32) + 5)};
    // Each image goes out twice under the same number, bare for the jpeg folder and behind one of
    // the three positions in turn for the geotag folder.
    for (std::size_t i = 0; i < images.size(); ++i) {
        write(dir + "/jpeg/seed" + std::to_string(i), images[i]);
        write(dir + "/geotag/seed" + std::to_string(i), concat({positions[i % 3], images[i]}));
    }
    // Hostile EXIF data, also kept in fuzz/regressions: counts and offsets that multiply a
    // reader's memory or reach behind the source's bytes.
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA})
        for (const named_payload &h : hostile_payloads(order)) {
            // The same payload names come up for both byte orders, so the ending keeps the second
            // round from overwriting the first. Spaces become dashes: a payload called "big count"
            // would give hostile-big-count-ii.
            std::string name =
                "hostile-" + h.name + (order == EXIF_BYTE_ORDER_INTEL ? "-ii" : "-mm");
            for (char &c : name)
                c = c == ' ' ? '-' : c;
            // One fixed position for these, so their content does not depend on how many images
            // come before them.
            write(dir + "/geotag/" + name,
                  concat({position(-5, 7), soi, segment(0xE1, h.payload), scan}));
        }

    // Signs, blanks, fractions, missing and surplus numbers, all three line endings and numbers
    // beyond 64 bits. The byte order mark is a literal of its own because a hex escape takes every
    // hex digit that follows: joined to the text, BF and the 1 would be read as one number.
    const char *texts[] = {
        "0,0\n",
        "123456789,-987654321\n-5,+6\n",
        "12.5,7\r\n,\n1,2,3",
        " \t-5 , 6\n",
        ("\xEF\xBB\xBF"
         "1,2\n"),
        "1,2\r3,4\r",
        "99999999999999999999,-99999999999999999999\n",
        "1,2\n\n",
    };
    int n = 0;
    for (const char *t : texts)
        write(dir + "/data/seed" + std::to_string(n++), bytes(t, t + std::strlen(t)));
    // Written from a byte list because strlen would end the text at its first zero byte.
    write(dir + "/data/seed_nul", bytes{'1', 0, ',', '2', '\n', '3', ',', 0, '4', '\n'});
    // Each writer counts from seed0 in its own folder.
    write_track_seeds(dir + "/track");
    write_fit_seeds(dir + "/fit");
    write_json_seeds(dir + "/json");
    write_container_seeds(dir + "/container");
    write_sidecar_seeds(dir + "/sidecar");
    return 0;
}
