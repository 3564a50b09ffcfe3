// Writes the seed inputs of the fuzz targets: small JPEG files with EXIF data in both byte
// orders, for the matching model and another, with all, some, misfit or no GPS entries,
// behind SOI or a JFIF segment, with XMP around and XMP positions, with fill bytes, with a
// thumbnail and a maker note, with GPSInfo pointing at the Exif IFD, and cut short; a few
// DATA.TXT texts; small GPX, KML and NMEA tracks; and XMP sidecars.
//
// usage: make_seeds FOLDER   (writes FOLDER/jpeg, FOLDER/geotag, FOLDER/data, FOLDER/track
//                             and FOLDER/sidecar)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libexif/exif-data.h>
#include <sys/stat.h>

#include "hostile_exif.h"
#include "jpeg_fixtures.h"

namespace {

enum class gps { none, all, some, misfit };
enum class extra { none, thumbnail_and_maker_note };

bytes exif_payload(const char *model, ExifByteOrder order, gps kind, extra more = extra::none) {
    document_ptr owner = new_document(order, {});
    ExifData *doc = owner.get();
    exif_data_unset_option(doc, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    add_entry(doc, EXIF_IFD_0, EXIF_TAG_MAKE, EXIF_FORMAT_ASCII, 5, text("Test"));
    bytes m = text(model);
    add_entry(doc, EXIF_IFD_0, EXIF_TAG_MODEL, EXIF_FORMAT_ASCII, m.size(), m);
    add_entry(doc, EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, EXIF_FORMAT_RATIONAL, 1,
              rationals(order, {{1, 250}}));
    add_entry(doc, EXIF_IFD_INTEROPERABILITY, EXIF_TAG_INTEROPERABILITY_INDEX, EXIF_FORMAT_ASCII, 4,
              text("R98"));
    const bytes degrees = rationals(order, {{45, 1}, {30, 1}, {0, 1}});
    if (kind == gps::all || kind == gps::some)
        add_entry(doc, EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE, EXIF_FORMAT_RATIONAL, 3, degrees);
    if (kind == gps::all) {
        add_entry(doc, EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE_REF, EXIF_FORMAT_ASCII, 2, text("N"));
        add_entry(doc, EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE, EXIF_FORMAT_RATIONAL, 3, degrees);
        add_entry(doc, EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE_REF, EXIF_FORMAT_ASCII, 2, text("E"));
        add_entry(doc, EXIF_IFD_GPS, EXIF_TAG_GPS_ALTITUDE, EXIF_FORMAT_RATIONAL, 1,
                  rationals(order, {{100, 1}}));
        add_entry(doc, EXIF_IFD_GPS, EXIF_TAG_GPS_ALTITUDE_REF, EXIF_FORMAT_BYTE, 1, {1});
    }
    if (kind == gps::misfit) // a latitude too small for three rationals
        add_entry(doc, EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE, EXIF_FORMAT_SHORT, 1, {0, 7});
    if (more == extra::thumbnail_and_maker_note) {
        add_entry(doc, EXIF_IFD_EXIF, EXIF_TAG_MAKER_NOTE, EXIF_FORMAT_UNDEFINED, 20,
                  {0, 1, 0, 0x95, 0, 2, 0, 0, 0, 4, 'L', 'E', 'N', 0, 0, 0, 0, 0, 0, 0});
        const bytes thumbnail = {0xFF, 0xD8, 0xFF, 0xD9};
        doc->data = static_cast<unsigned char *>(std::malloc(thumbnail.size()));
        std::memcpy(doc->data, thumbnail.data(), thumbnail.size());
        doc->size = static_cast<unsigned>(thumbnail.size());
    }
    return save(doc);
}

// The payload with IFD0's GPSInfo entry pointed at the Exif IFD, as one camera writes it.
bytes gps_at_exif_ifd(bytes p) {
    const bool intel = p[6] == 'I';
    auto get = [&](std::size_t at, int width) {
        std::uint32_t v = 0;
        for (int i = 0; i < width; ++i)
            v |= std::uint32_t(p[at + i]) << (8 * (intel ? i : width - 1 - i));
        return v;
    };
    const std::size_t ifd0 = 6 + get(10, 4);
    std::size_t gps_value = 0, exif_value = 0;
    for (std::size_t i = 0; i < get(ifd0, 2); ++i) {
        const std::size_t e = ifd0 + 2 + 12 * i;
        if (get(e, 2) == 0x8825)
            gps_value = e + 8;
        if (get(e, 2) == 0x8769)
            exif_value = e + 8;
    }
    if (gps_value && exif_value)
        std::memcpy(&p[gps_value], &p[exif_value], 4);
    return p;
}

// Not the tests' jfif_segment, xmp_segment and scan_data: JFIF 1.02, an APP1 that is neither
// Exif nor XMP (a space where XMP's name ends in a zero byte), and a scan with a stuffed FF
// and a restart marker in it.
const bytes jfif = segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0});
const bytes xmp = segment(0xE1, text("http://ns.adobe.com/xap/1.0/ <x:xmpmeta/>"));
const bytes scan = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00,
                    0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xD0, 0x78, 0xFF, 0xD9};

void write(const std::string &path, const bytes &data) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f)) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// A position prefix for the whole-image target: latitude and longitude, big-endian.
bytes position(std::int64_t lat, std::int64_t lon) {
    bytes p;
    for (std::int64_t v : {lat, lon})
        for (int shift = 56; shift >= 0; shift -= 8)
            p.push_back(static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> shift));
    return p;
}

// Tracks of each format, with what the readers drop and merge.
void write_track_seeds(const std::string &dir) {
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
    };
    int n = 0;
    for (const char *t : tracks)
        write(dir + "/seed" + std::to_string(n++), bytes(t, t + std::strlen(t)));
}

// Sidecars as photo managers write them: darktable's (no wrapper, a history), Lightroom's
// (wrapped, padded), one in UTF-16, one with its position in the seconds form, and some that
// are refused.
void write_sidecar_seeds(const std::string &dir) {
    const std::string rdf = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
    const std::string meta = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
    const std::string exif = " xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"";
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
    bytes utf16 = {0xFF, 0xFE};
    for (char c : texts[1]) {
        utf16.push_back(static_cast<unsigned char>(c));
        utf16.push_back(0);
    }
    write(dir + "/seed_utf16", utf16);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::puts("usage: make_seeds FOLDER");
        return 2;
    }
    const std::string dir = argv[1];
    for (const char *sub : {"", "/jpeg", "/geotag", "/data", "/track", "/sidecar"})
        mkdir((dir + sub).c_str(), 0777);

    std::vector<bytes> images;
    for (const char *model : {"YDXJ 2", "NIKON D7000"})
        for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA})
            for (gps kind : {gps::none, gps::all, gps::some, gps::misfit}) {
                const bytes exif = segment(0xE1, exif_payload(model, order, kind));
                images.push_back(concat({soi, exif, scan}));
            }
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
    const std::string doctype =
        "<!DOCTYPE x:xmpmeta [<!ENTITY a \"ha\"><!ENTITY b \"&a;&a;&a;\">]>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:GPSLatitude=\"1,2.5S&b;\" "
        "exif:GPSLongitude=\"3,4.5W\"/></rdf:RDF></x:xmpmeta>  <?xpacket end=\"w\"?>";
    bytes packet = text("http://ns.adobe.com/xap/1.0/");
    packet.insert(packet.end(), doctype.begin(), doctype.end());
    images.push_back(concat({soi, exif, segment(0xE1, packet), scan}));
    images.push_back(
        concat({soi, exif,
                xmp_packet_segment(" exif:GPSLatitude=\"1,2.5S\" bad:x=\"&\"",
                                   "<exif:GPSLongitude>3,4.5W</exif:GPSLongitude>", 20),
                scan}));
    images.push_back(concat({soi, {0xFF, 0xFF}, exif, scan})); // fill bytes
    images.push_back(concat({soi, jfif, scan}));               // no EXIF
    images.push_back(concat({soi, scan}));
    images.push_back(concat({soi, exif})); // ends behind the Exif segment
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA}) {
        images.push_back(concat({soi,
                                 segment(0xE1, exif_payload("Canon EOS 6D", order, gps::none,
                                                            extra::thumbnail_and_maker_note)),
                                 scan}));
        images.push_back(concat(
            {soi, segment(0xE1, gps_at_exif_ifd(exif_payload("Phone", order, gps::all))), scan}));
    }
    const bytes whole = concat({soi, jfif, exif, scan});
    for (std::size_t cut : {std::size_t(1), std::size_t(5), jfif.size() + 3, whole.size() / 2})
        images.push_back(bytes(whole.begin(), whole.begin() + cut));

    const bytes positions[] = {position(0, 0), position(-5, 1800000000),
                               position(INT64_MIN, (std::int64_t(1) << 32) + 5)};
    for (std::size_t i = 0; i < images.size(); ++i) {
        write(dir + "/jpeg/seed" + std::to_string(i), images[i]);
        write(dir + "/geotag/seed" + std::to_string(i), concat({positions[i % 3], images[i]}));
    }
    // Hostile EXIF data, also kept in fuzz/regressions: counts and offsets that multiply a
    // reader's memory or reach behind the source's bytes.
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA})
        for (const named_payload &h : hostile_payloads(order)) {
            std::string name =
                "hostile-" + h.name + (order == EXIF_BYTE_ORDER_INTEL ? "-ii" : "-mm");
            for (char &c : name)
                c = c == ' ' ? '-' : c;
            write(dir + "/geotag/" + name,
                  concat({position(-5, 7), soi, segment(0xE1, h.payload), scan}));
        }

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
    write(dir + "/data/seed_nul", bytes{'1', 0, ',', '2', '\n', '3', ',', 0, '4', '\n'});
    write_track_seeds(dir + "/track");
    write_sidecar_seeds(dir + "/sidecar");
    return 0;
}
