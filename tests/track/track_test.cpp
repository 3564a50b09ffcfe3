// The track readers on small files made here: GPX 1.0 and 1.1, TCX, KML, NMEA, IGC and CSV,
// what each drops and leaves out, the files that cannot be read, and the merge of several
// tracks by time.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "time/calendar.h"
#include "time/time_texts.h"
#include "track/match.h"
#include "track/match_text.h"
#include "track/summary.h"
#include "track/track.h"
#include "track/track_readers.h"

namespace fs = std::filesystem;

namespace {

// A point as "2024-06-01 10:00:07.250 UTC 473769123 85417456 408300 s0"; "-" for no
// altitude; then " v1235 c35950 d125" where it carries a speed, course or HDOP (-1 for
// each it does not).
std::string shown(const track &t, const track_point &p) {
    // The number after " s" is the index segment_of finds for the point, so the expected texts
    // also pin which segment a point belongs to, before and after a merge.
    std::string s = utc_text(p.time_ms) + " " + std::to_string(p.lat) + " " +
                    std::to_string(p.lon) + " " +
                    (p.altitude_mm == no_altitude ? "-" : std::to_string(p.altitude_mm)) + " s" +
                    std::to_string(segment_of(t, p));
    // extras_of gives null for a point that carries no extras, and then nothing is added. A
    // missing value inside extras that do exist prints as -1, so " v-1 c0 d-1" says that a course
    // of 0 was given, and no suffix at all says that nothing was.
    if (const point_extras *x = extras_of(t, p))
        s += " v" + std::to_string(x->speed_mm_s) + " c" + std::to_string(x->course_cdeg) + " d" +
             std::to_string(x->hdop_c);
    return s;
}

// The points, then the dateless points with "dateless " in front.
std::vector<std::string> shown(const track &t) {
    std::vector<std::string> all;
    for (const track_point &p : t.points)
        all.push_back(shown(t, p));
    // Fixes whose date is unknown are held in a vector apart from the dated points. The prefix
    // keeps the two from being taken for each other, since a dateless time also prints with a
    // date, 1970-01-01 or the day after.
    for (const track_point &p : t.dateless)
        all.push_back("dateless " + shown(t, p));
    return all;
}

// One file text and all that a read of it must give. The last two members have default values, so
// the rows that expect no waypoints left out and dated points can end at the labels.
struct format_case {
    const char *name;
    std::string content;
    std::vector<std::string> points; // in file order
    // Counts positions given up for want of a valid place or time. A bad altitude or speed does
    // not count: the point with "<ele>bad</ele>" is kept and shows "-".
    std::size_t dropped;
    // One label for each segment, in order, so a name is repeated when its track has two segments.
    // A segment without a name is labelled with the path.
    std::vector<std::string> labels; // "PATH" stands for the file's path
    // Waypoints that have a time but are passed over because the file also has track or route
    // points. In a file of waypoints alone they are the points and this stays 0; a waypoint
    // without a time counts as dropped instead.
    std::size_t waypoints_left_out = 0;
    bool dateless = false;
};

const std::string gpx11 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";

const format_case format_cases[] = {
    {"gpx 1.1: segments, ele, zones and fractions",
     gpx11 + "<metadata><name>not a track</name><time>2020-01-01T00:00:00Z</time></metadata>\n"
             "<trk><name>Morning walk</name><trkseg>\n"
             "<trkpt lat=\"47.3769123\" lon=\"8.5417456\"><ele>408.3</ele>"
             "<time>2024-06-01T10:00:07Z</time></trkpt>\n"
             "<trkpt lat=\" -0.5 \" lon=\"-0.00000005\"><time>2024-06-01T12:00:08.25+02:00</time>"
             "</trkpt>\n"
             "</trkseg><trkseg>\n"
             "<trkpt lat=\"-33.85678905\" lon=\"151.2152967\"><ele> -2.0005 </ele>"
             "<time>\n 2024-06-01T10:00:09.1234567 \n</time></trkpt>\n"
             "<trkpt lat=\"90\" lon=\"-180\"><time>2024-06-01T05:30:10-04:30</time></trkpt>\n"
             "</trkseg></trk>\n</gpx>\n",
     {"2024-06-01 10:00:07.000 UTC 473769123 85417456 408300 s0",
      "2024-06-01 10:00:08.250 UTC -5000000 -1 - s0",
      "2024-06-01 10:00:09.123 UTC -338567891 1512152967 -2001 s1",
      "2024-06-01 10:00:10.000 UTC 900000000 -1800000000 - s1"},
     0,
     {"Morning walk", "Morning walk"}},
    {"gpx 1.0 with a prefix, a time without zone, extensions in another namespace",
     "<g:gpx version=\"1.0\" xmlns:g=\"http://www.topografix.com/GPX/1/0\" "
     "xmlns:x=\"urn:other\">\n"
     "<g:trk><g:trkseg><g:trkpt lat=\"1\" lon=\"2\"><g:time>2024-06-01T10:00:00.5</g:time>"
     "<g:extensions><x:time>1999-01-01T00:00:00Z</x:time><x:ele>5</x:ele></g:extensions>"
     "</g:trkpt>\n<trkpt lat=\"3\" lon=\"4\"><time>2024-06-01T10:00:01Z</time></trkpt>"
     "</g:trkseg></g:trk></g:gpx>\n",
     {"2024-06-01 10:00:00.500 UTC 10000000 20000000 - s0"},
     0,
     {"PATH"}},
    {"gpx: a route and a track with waypoints beside them, left out; the rest dropped",
     gpx11 + "<wpt lat=\"1\" lon=\"1\"><time>2024-06-01T09:00:00Z</time><name>Hut</name></wpt>\n"
             "<wpt lat=\"2\" lon=\"2\"><name>no time</name></wpt>\n"
             "<rte><name>Route</name><rtept lat=\"3\" lon=\"3\"><time>2024-06-01T09:30:00Z</time>"
             "</rtept><rtept lat=\"4\" lon=\"4\"/></rte>\n"
             "<wpt lat=\"5\" lon=\"5\"><ele>12</ele><time>2024-06-01T08:00:00Z</time></wpt>\n"
             "<trk><trkseg>"
             "<trkpt lat=\"91\" lon=\"0\"><time>2024-06-01T10:00:00Z</time></trkpt>"
             "<trkpt lat=\"0\" lon=\"180.0000001\"><time>2024-06-01T10:00:00Z</time></trkpt>"
             "<trkpt lat=\"0\" lon=\"1e2\"><time>2024-06-01T10:00:00Z</time></trkpt>"
             "<trkpt lon=\"0\"><time>2024-06-01T10:00:00Z</time></trkpt>"
             "<trkpt lat=\"0\" lon=\"0\"><time>2024-13-01T10:00:00Z</time></trkpt>"
             "<trkpt lat=\"0\" lon=\"0\"><time>2024-06-01 10:00:00Z</time></trkpt>"
             "<trkpt lat=\"0\" lon=\"0\"><time>2024-06-01T10:00:00+25:00</time></trkpt>"
             "<trkpt lat=\"0\" lon=\"0\"><time></time></trkpt>"
             "<trkpt lat=\"0\" lon=\"0\"><ele>bad</ele><time>2024-06-01T10:00:00Z</time></trkpt>"
             "</trkseg></trk></gpx>",
     {"2024-06-01 09:30:00.000 UTC 30000000 30000000 - s0", "2024-06-01 10:00:00.000 UTC 0 0 - s1"},
     10,
     {"Route", "PATH"},
     2},
    {"gpx of waypoints only: they are its points",
     gpx11 + "<wpt lat=\"1\" lon=\"1\"><time>2024-06-01T09:00:00Z</time><hdop>2</hdop></wpt>\n"
             "<trk><name>empty</name><trkseg/></trk>\n"
             "<wpt lat=\"5\" lon=\"5\"><ele>12</ele><time>2024-06-01T08:00:00Z</time></wpt>\n"
             "</gpx>",
     {"2024-06-01 09:00:00.000 UTC 10000000 10000000 - s0 v-1 c-1 d200",
      "2024-06-01 08:00:00.000 UTC 50000000 50000000 12000 s0"},
     0,
     {"PATH"}},
    {"gpx 1.0: speed, course, HDOP and satellites of a point",
     "<gpx version=\"1.0\" xmlns=\"http://www.topografix.com/GPX/1/0\"><trk><trkseg>\n"
     "<trkpt lat=\"1\" lon=\"2\"><time>2024-06-01T10:00:00Z</time><course>359.5</course>"
     "<speed>1.2345</speed><sat>7</sat><hdop>1.25</hdop></trkpt>\n"
     "<trkpt lat=\"1\" lon=\"2\"><time>2024-06-01T10:00:01Z</time><speed>-1</speed>"
     "<course>360</course></trkpt>\n"
     "<trkpt lat=\"1\" lon=\"2\"><time>2024-06-01T10:00:02Z</time><sat>5</sat>"
     "<speed>fast</speed><hdop>" +
         std::string(200, '1') +
         "</hdop></trkpt>\n"
         "</trkseg></trk></gpx>",
     {"2024-06-01 10:00:00.000 UTC 10000000 20000000 - s0 v1235 c35950 d125",
      "2024-06-01 10:00:01.000 UTC 10000000 20000000 - s0 v-1 c0 d-1",
      "2024-06-01 10:00:02.000 UTC 10000000 20000000 - s0"},
     0,
     {"PATH"}},
    {"gpx 1.1: Garmin's TrackPointExtension with any prefix, no other namespace, a speed of "
     "GPX's in the extensions",
     "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
     "xmlns:ns3=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\" "
     "xmlns:x=\"urn:other\"><trk><trkseg>\n"
     "<trkpt lat=\"1\" lon=\"2\"><time>2024-06-01T10:00:00Z</time><hdop>0.8</hdop><extensions>"
     "<ns3:TrackPointExtension><ns3:speed>5.5</ns3:speed><ns3:course>90.125</ns3:course>"
     "</ns3:TrackPointExtension></extensions></trkpt>\n"
     "<trkpt lat=\"1\" lon=\"2\"><time>2024-06-01T10:00:01Z</time><extensions>"
     "<x:speed>5</x:speed><x:course>7</x:course><x:hdop>1</x:hdop></extensions></trkpt>\n"
     "<trkpt lat=\"1\" lon=\"2\"><time>2024-06-01T10:00:02Z</time><extensions>"
     "<speed>2.5</speed><hdop>1</hdop></extensions></trkpt>\n"
     "</trkseg></trk></gpx>",
     {"2024-06-01 10:00:00.000 UTC 10000000 20000000 - s0 v5500 c9013 d80",
      "2024-06-01 10:00:01.000 UTC 10000000 20000000 - s0",
      "2024-06-01 10:00:02.000 UTC 10000000 20000000 - s0 v2500 c-1 d-1"},
     0,
     {"PATH"}},
    {"tcx: Trackpoints with a Position, each Track a segment, the speed of its extension",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TrainingCenterDatabase "
     "xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\" "
     "xmlns:ns3=\"http://www.garmin.com/xmlschemas/ActivityExtension/v2\"><Activities>"
     "<Activity Sport=\"Biking\"><Id>2024-06-01T10:00:00Z</Id>"
     "<Lap StartTime=\"2024-06-01T10:00:00Z\"><Track>\n"
     "<Trackpoint><Time>2024-06-01T10:00:00Z</Time><Position>"
     "<LatitudeDegrees>47.1</LatitudeDegrees><LongitudeDegrees>8.2</LongitudeDegrees>"
     "</Position><AltitudeMeters>400.5</AltitudeMeters><Extensions><ns3:TPX>"
     "<ns3:Speed>3.25</ns3:Speed></ns3:TPX></Extensions></Trackpoint>\n"
     "<Trackpoint><Time>2024-06-01T10:00:01Z</Time><HeartRateBpm><Value>120</Value>"
     "</HeartRateBpm></Trackpoint>\n"
     "</Track><Track>\n"
     "<Trackpoint><Time>2024-06-01T12:00:05+02:00</Time><Position><LatitudeDegrees>-47.1"
     "</LatitudeDegrees><LongitudeDegrees>-8.2</LongitudeDegrees></Position></Trackpoint>\n"
     "<Trackpoint><Time>2024-06-01T10:00:06Z</Time><Position><LatitudeDegrees>91"
     "</LatitudeDegrees><LongitudeDegrees>0</LongitudeDegrees></Position></Trackpoint>\n"
     "<Trackpoint><Time>2024-06-01T10:00:07Z</Time><LatitudeDegrees>1</LatitudeDegrees>"
     "<LongitudeDegrees>1</LongitudeDegrees></Trackpoint>\n"
     "</Track></Lap></Activity></Activities></TrainingCenterDatabase>\n",
     {"2024-06-01 10:00:00.000 UTC 471000000 82000000 400500 s0 v3250 c-1 d-1",
      "2024-06-01 10:00:05.000 UTC -471000000 -82000000 - s1"},
     3,
     {"PATH", "PATH"}},
    {"gpx in ISO-8859-1 behind a byte order mark of none, with a name",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<gpx xmlns=\"http://www.topografix.com/"
     "GPX/1/1\"><trk><name>Z\xFCrich \xE9t\xE9</name><trkseg><trkpt lat=\"1\" lon=\"1\">"
     "<time>2024-06-01T10:00:00Z</time></trkpt></trkseg></trk></gpx>",
     {"2024-06-01 10:00:00.000 UTC 10000000 10000000 - s0"},
     0,
     {"Z\xC3\xBCrich \xC3\xA9t\xC3\xA9"}},
    {"gpx in UTF-8 behind a byte order mark",
     "\xEF\xBB\xBF" + gpx11 +
         "<trk><trkseg><trkpt lat=\"1\" lon=\"1\"><time>2024-06-01T10:00:00Z</time></trkpt>"
         "</trkseg></trk></gpx>",
     {"2024-06-01 10:00:00.000 UTC 10000000 10000000 - s0"},
     0,
     {"PATH"}},
    {"nmea: RMC and GGA, talkers, checksums, CR LF, midnight",
     "@Sonygps/ver1.0/wgs-84\n"
     "$GPGGA,235958,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4A\r\n"
     "$GPRMC,235959,A,4807.038,N,01131.000,E,022.4,084.4,311224,003.1,W*6e\r\n"
     "$GPGGA,235959,4807.038,N,01131.000,E,1,08,0.9,545.5,M,46.9,M,,*4A\r\n"
     "$GPGGA,000000.5,4807.0380,S,01131.0000,W,1,08,0.9,-3.25,M,46.9,M,,\r\n"
     "$GNRMC,000001,A,4807.038,N,01131.000,E,022.4,084.4,010125,,*00\n"
     "$GPRMC,000002,V,4807.038,N,01131.000,E,022.4,084.4,010125,003.1,W\n"
     "$GPGGA,000003,,,,,0,00,,,M,,M,,\n"
     "$GLRMC,000004,A,9000.000,N,18000.000,W,0,0,010125,,\n"
     "$GPRMC,000005,A,9000.001,N,00000.000,E,0,0,010125,,\n"
     "$GPGSV,3,1,11,03,03,111,00*74\n"
     "$GPRMC,000006,A,0030.0000003,N,00000.0000003,W,0,0,010125,,",
     {"2024-12-31 23:59:58.000 UTC 481173000 115166667 545400 s0 v-1 c-1 d90",
      "2024-12-31 23:59:59.000 UTC 481173000 115166667 545500 s0 v11524 c8440 d90",
      "2025-01-01 00:00:00.500 UTC -481173000 -115166667 -3250 s0 v-1 c-1 d90",
      "2025-01-01 00:00:04.000 UTC 900000000 -1800000000 - s0 v0 c0 d-1",
      "2025-01-01 00:00:06.000 UTC 5000000 0 - s0 v0 c0 d-1"},
     2,
     {"PATH"}},
    {"nmea: GLL dated by the RMC beside it, one of status V",
     "$GPRMC,100005,A,4700.000,N,00800.000,E,10.0,45.5,010624,,\n"
     "$GPGGA,100005,4700.000,N,00800.000,E,1,07,1.5,400,M,,,,\n"
     "$GPGLL,4700.060,N,00800.120,E,100006,A,A\n"
     "$GPGLL,4700.060,N,00800.120,E,100007,V,N\n"
     "$GPGLL,4700.060,X,00800.120,E,100008,A,A\n",
     {"2024-06-01 10:00:05.000 UTC 470000000 80000000 400000 s0 v5144 c4550 d150",
      "2024-06-01 10:00:06.000 UTC 470010000 80020000 - s0"},
     1,
     {"PATH"}},
    {"nmea without dates: GGA and GLL only, across midnight",
     "$GPGGA,235959,4700.000,N,00800.000,E,1,08,0.9,400,M,,,,\n"
     "$GPGLL,4700.000,S,00800.000,W,235959,A\n"
     "$GPGGA,000001,4700.000,N,00800.000,E,1,03,,,M,,,,\n"
     "$GPGLL,4700.000,N,00800.000,E,000002,A\n",
     {"dateless 1970-01-01 23:59:59.000 UTC 470000000 80000000 400000 s0 v-1 c-1 d90",
      "dateless 1970-01-02 00:00:01.000 UTC 470000000 80000000 - s0",
      "dateless 1970-01-02 00:00:02.000 UTC 470000000 80000000 - s0"},
     0,
     {"PATH"},
     0,
     true},
    {"kml: gx:Track with its name given last, Placemarks with a time",
     "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
     "xmlns:gx=\"http://www.google.com/kml/ext/2.2\"><Document><name>Doc</name>\n"
     "<Placemark><gx:Track><when>2024-06-01T10:00:00Z</when><when>2024-06-01T10:00:05Z</when>"
     "<when>bad</when><when>2024-06-01T10:00:15Z</when>\n"
     "<gx:coord>8.5 47.25 400</gx:coord><gx:coord> 8.6\t47.35 </gx:coord>"
     "<gx:coord>8.7 47.45</gx:coord><gx:coord>8.8 47.55 401.5</gx:coord>"
     "<gx:coord>8.9 47.65</gx:coord></gx:Track><name>Ride</name></Placemark>\n"
     "<Placemark><name>Summit</name><TimeStamp><when>2024-06-01T11:00:00+01:00</when>"
     "</TimeStamp><Point><coordinates> 8.75,47.5,1200 </coordinates></Point></Placemark>\n"
     "<Placemark><name>No time</name><Point><coordinates>1,1</coordinates></Point>"
     "</Placemark>\n"
     "<Placemark><name>Line</name><LineString><coordinates>1,1 2,2</coordinates>"
     "</LineString></Placemark>\n"
     "<Placemark><gx:MultiTrack><gx:Track><gx:coord>1 2 3</gx:coord>"
     "<when>2024-06-01T12:00:00Z</when></gx:Track></gx:MultiTrack></Placemark>\n"
     "</Document></kml>",
     {"2024-06-01 10:00:00.000 UTC 472500000 85000000 400000 s0",
      "2024-06-01 10:00:05.000 UTC 473500000 86000000 - s0",
      "2024-06-01 10:00:15.000 UTC 475500000 88000000 401500 s0",
      "2024-06-01 12:00:00.000 UTC 20000000 10000000 3000 s1"},
     3,
     {"Ride", "PATH"},
     1},
    {"kml of Placemarks with a time only: they are its points",
     "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n"
     "<Placemark><name>Summit</name><TimeStamp><when>2024-06-01T11:00:00+01:00</when>"
     "</TimeStamp><Point><coordinates> 8.75,47.5,1200 </coordinates></Point></Placemark>\n"
     "<Placemark><TimeStamp><when>2024-06-01T10:30:00Z</when></TimeStamp><Point>"
     "<coordinates>8.5,47.25</coordinates></Point></Placemark>\n"
     "</Document></kml>",
     {"2024-06-01 10:00:00.000 UTC 475000000 87500000 1200000 s0",
      "2024-06-01 10:30:00.000 UTC 472500000 85000000 - s0"},
     0,
     {"PATH"}},
    {"igc: HFDTE, B records across midnight, a V fix, GNSS altitude 00000",
     "AXCTabc123\r\nHFDTE311224\r\nHFPLTPILOTINCHARGE:Someone\r\nI013638FXA\r\n"
     "B2359584700000N00800000EA0040000410010\r\n"
     "B2359594700600N00800120EA0040100000010\r\n"
     "B0000014700600S00800120WV0040100411010\r\n"
     "B0000024730000N01130000EA-001200412010\r\n"
     "B0000034760000N01130000EA0000000412010\r\n"
     "B0000\r\nLXCT comment\r\n"
     "B0000040000001S00000001WA0000000000\r\n",
     {"2024-12-31 23:59:58.000 UTC 470000000 80000000 410000 s0",
      "2024-12-31 23:59:59.000 UTC 470100000 80020000 - s0",
      "2025-01-01 00:00:02.000 UTC 475000000 115000000 412000 s0",
      "2025-01-01 00:00:04.000 UTC -167 -167 - s0"},
     2,
     {"PATH"}},
    {"igc: the HFDTEDATE:DDMMYY,NN form",
     "AXXX001\nHFDTEDATE:010624,01\nB1000054700000N00800000EA0040000410\n",
     {"2024-06-01 10:00:05.000 UTC 470000000 80000000 410000 s0"},
     0,
     {"PATH"}},
    {"csv: exiftool's names, commas, quotes, zones, speed in km/h and course",
     "SourceFile,GPSDateTime,GPSLatitude,GPSLongitude,GPSAltitude,GPSSpeed,GPSTrack\r\n"
     "a.jpg,2024:06:01 10:00:05Z,47.5,-8.25,400.5,36,359.99\r\n"
     "b.jpg,\"2024:06:01 12:00:06+02:00\", -47.5 ,8.25,,3.6,\r\n"
     "c.jpg,2024:06:01 10:00:07,47.5,8.25,-3,,\r\n"
     "\r\n"
     "d.jpg,2024:13:01 10:00:08,47.5,8.25,,,\r\n"
     "e.jpg,2024:06:01 10:00:09,91,8.25\r\n"
     "f.jpg,2024:06:01 10:00:10\r\n",
     {"2024-06-01 10:00:05.000 UTC 475000000 -82500000 400500 s0 v10000 c35999 d-1",
      "2024-06-01 10:00:06.000 UTC -475000000 82500000 - s0 v1000 c-1 d-1",
      "2024-06-01 10:00:07.000 UTC 475000000 82500000 -3000 s0"},
     3,
     {"PATH"}},
    {"csv: semicolons, date and time columns, decimal commas, references, any case",
     "\xEF\xBB\xBF"
     "Date;Time;Lat;Lng;Ele;GPSLatitudeRef;GPSLongitudeRef\n"
     "2024-06-01;9:00:05.5;47,25;8,5;412,25;S;w\n"
     "2024/06/01;10:00:06+01:00;47.25;8.5;;N;E\n"
     "2024-06-01;10:00;47.25;8.5;;N;E\n"
     "2024-06-01;2024-06-01T10:00:07Z;47.25;8.5;;N;E\n",
     {"2024-06-01 09:00:05.500 UTC -472500000 -85000000 412250 s0",
      "2024-06-01 09:00:06.000 UTC 472500000 85000000 - s0",
      "2024-06-01 10:00:07.000 UTC 472500000 85000000 - s0"},
     1,
     {"PATH"}},
    {"csv: tabs, Unix seconds and milliseconds",
     "timestamp\tlatitude\tlongitude\taltitude\n"
     "1717236005\t47\t8\t400\n"
     "1717236006500\t47\t8\t\n"
     "1717236007.25\t47\t8\t\n"
     "100000000000\t47\t8\t\n",
     {"2024-06-01 10:00:05.000 UTC 470000000 80000000 400000 s0",
      "2024-06-01 10:00:06.500 UTC 470000000 80000000 - s0",
      "2024-06-01 10:00:07.250 UTC 470000000 80000000 - s0",
      "5138-11-16 09:46:40.000 UTC 470000000 80000000 - s0"},
     0,
     {"PATH"}},
    {"csv: one time column in ISO 8601, GPSSpeedRef in knots, mph and another",
     "time,lat,lon,GPSSpeed,GPSSpeedRef\n"
     "2024-06-01T10:00:05Z,1,2,10,N\n"
     "2024-06-01 12:00:06.5+02:00,1,2,10,M\n"
     "2024-06-01T10:00:07,1,2,10,X\n",
     {"2024-06-01 10:00:05.000 UTC 10000000 20000000 - s0 v5144 c-1 d-1",
      "2024-06-01 10:00:06.500 UTC 10000000 20000000 - s0 v4470 c-1 d-1",
      "2024-06-01 10:00:07.000 UTC 10000000 20000000 - s0"},
     0,
     {"PATH"}},
};

TEST(TrackFormats, ReadEachFormatsPoints) {
    const fs::path dir = fresh_dir("formats");
    // The files are named track0, track1 and so on, without an extension, so the format has to be
    // found from the content.
    int n = 0;
    for (const format_case &c : format_cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / ("track" + std::to_string(n++))).string();
        write_text(path, c.content);
        // A new track for each row: read_track adds to the track it is given, and the segment
        // numbers in the expected texts start at s0.
        track t;
        track_report report;
        EXPECT_EQ(read_track(path, t, report), "");
        // finish_track is not called here, so the points stand as the file has them. The
        // waypoints-only GPX shows it: 09:00 comes before 08:00.
        EXPECT_EQ(shown(t), c.points);
        // Dateless points are part of this count: the NMEA row without dates reports three. Its
        // four sentences make three points because the GLL at 23:59:59 shares its time with the
        // GGA before it, whose position is kept.
        EXPECT_EQ(report.points, c.points.size());
        // In the gx:Track row whens and coords are paired by their place, not by nearness in the
        // text. The third pair is lost to the time "bad" and the fifth coord has no when; with the
        // Placemark without a time that makes 3, and the fourth pair keeps its own time.
        EXPECT_EQ(report.dropped, c.dropped);
        // The KML "Summit" counts here because a gx:Track gives points in the same file; in the
        // row of Placemarks alone it is a point.
        EXPECT_EQ(report.waypoints_left_out, c.waypoints_left_out);
        // Without a date the times still have to rise: 23:59:59 falls on 1970-01-01 and the
        // 00:00:01 after it on 1970-01-02, so passing midnight does not turn the order round.
        EXPECT_EQ(report.dateless, c.dateless);
        std::vector<std::string> labels;
        // The path is known only once the directory has been made, so the table holds the
        // placeholder "PATH" and the real path is put in here.
        for (const std::string &label : c.labels)
            labels.push_back(label == "PATH" ? path : label);
        EXPECT_EQ(t.segment_labels, labels);
        // In pieces of 100 bytes (the first holds each CSV header whole), the same points.
        const auto *data = reinterpret_cast<const unsigned char *>(c.content.data());
        // The pieces go into a track and a report of their own, since adding to t would double the
        // points.
        track pieces;
        track_report r;
        // The path is handed over as text for the label; the bytes come from memory, not from the
        // file. ASSERT stops at a refusal, as the points could not match after one.
        ASSERT_EQ(read_track_bytes(data, c.content.size(), path, pieces, r, 100), "");
        EXPECT_EQ(shown(pieces), c.points);
    }
}

// Each extra is judged by itself: one out of range is stored as -1 and the others stay. The upper
// bounds are tried from both sides, 1000000000 and 1000000001 mm/s, 35999 and 36000 cdeg.
TEST(TrackPoints, ExtrasAreKeptBesideOnlyWhereGivenAndInRange) {
    track t;
    track_report report;
    const track_filter filter;
    // The results of add_point and start_segment through this object are read from t and report
    // further down, so those have to live as long as it does.
    track_file file{t, report, filter};
    // Speed and course lie one above what is kept, while the HDOP of 5 is in range. One good value
    // is enough for the point to have extras, so it must show "v-1 c-1 d5".
    fix_extras out_of_range;
    out_of_range.speed_mm_s = 1000000001;
    out_of_range.course_cdeg = 36000;
    out_of_range.hdop_c = 5;
    out_of_range.satellites = 7;
    // A satellite count is not stored with a point. With nothing else given there are no extras to
    // keep, and the point at 2 s must print without a suffix.
    fix_extras satellites_only;
    satellites_only.satellites = 9;
    fix_extras all;
    all.speed_mm_s = 1000000000;
    all.course_cdeg = 35999;
    all.hdop_c = 100000000;
    // The arguments after file are the time in ms, latitude, longitude, altitude, a name and the
    // extras, so 1000 prints as 00:00:01. No segment has been started yet; the first point still
    // ends up in s0.
    add_point(file, 1000, 1, 2, no_altitude, "", out_of_range);
    add_point(file, 2000, 1, 2, no_altitude, "", satellites_only);
    // The points added from here on belong to s1, though both segments take the same empty name.
    start_segment(file);
    add_point(file, 3000, 1, 2, no_altitude, "", all);
    add_point(file, 4000, 1, 2, no_altitude, "");
    EXPECT_EQ(shown(t), (std::vector<std::string>{
                            "1970-01-01 00:00:01.000 UTC 1 2 - s0 v-1 c-1 d5",
                            "1970-01-01 00:00:02.000 UTC 1 2 - s0",
                            "1970-01-01 00:00:03.000 UTC 1 2 - s1 v1000000000 c35999 d100000000",
                            "1970-01-01 00:00:04.000 UTC 1 2 - s1"}));
    // Four points but two entries, for the points at 1 s and 3 s: a point without extras takes up
    // no room in this vector.
    EXPECT_EQ(t.extras.size(), 2u);
    EXPECT_EQ(report.points, 4u);
}

// Carries the values the whole way from the text of the extensions through the merge to the match,
// with a time that falls between the two points.
TEST(TrackFormats, ASpeedCourseAndDopOfGpxAreMatchedAsWrittenOut) {
    // 5 m/s at 350 degrees, HDOP 1, then 7 m/s at 20 degrees, HDOP 2, 10 s later.
    const std::string text =
        "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
        "xmlns:t=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\"><trk><trkseg>"
        "<trkpt lat=\"1\" lon=\"2\"><time>2024-06-01T10:00:00Z</time><hdop>1</hdop><extensions>"
        "<t:TrackPointExtension><t:speed>5</t:speed><t:course>350</t:course>"
        "</t:TrackPointExtension></extensions></trkpt>"
        "<trkpt lat=\"1\" lon=\"2\"><time>2024-06-01T10:00:10Z</time><hdop>2</hdop><extensions>"
        "<t:TrackPointExtension><t:speed>7</t:speed><t:course>20</t:course>"
        "</t:TrackPointExtension></extensions></trkpt></trkseg></trk></gpx>";
    const auto *data = reinterpret_cast<const unsigned char *>(text.data());
    track t;
    track_report report;
    ASSERT_EQ(read_track_bytes(data, text.size(), "t", t, report), "");
    // Called before the match, in the order the other tests here also keep: read everything,
    // finish once, then use the points.
    finish_track(t);
    // A quarter of the way: 5.5 m/s, 350 + 30 / 4 degrees, the larger HDOP.
    const match_result m = match_time(t, 1717236002500, {});
    // 1717236002500 is 10:00:02.5, strictly between the points at 10:00:00 and 10:00:10, so
    // neither point can be taken as it is.
    EXPECT_EQ(m.kind, match_kind::interpolated);
    // 5000 + (7000 - 5000) / 4 = 5500 mm/s.
    EXPECT_EQ(m.speed_mm_s, std::optional<std::int32_t>(5500));
    // The course turns the short way through north, 30 degrees from 350 to 20: 350 + 7.5 = 357.5.
    // Plain interpolation of the numbers would go back by 330 degrees and give 267.5.
    EXPECT_EQ(m.course_cdeg, std::optional<std::int32_t>(35750));
    // The HDOP is not interpolated, which would give 125: the worse of the two, 200, stands for
    // the match.
    EXPECT_EQ(m.dop_c, std::optional<std::int32_t>(200));
}

TEST(TrackFormats, TheFilterLeavesOutWorseFixesAndCountsThem) {
    // HDOP 0.9 and 8 satellites, HDOP 2.5, 3 satellites, and a GLL fix that gives neither.
    const std::string nmea = "$GPGGA,100000,4700.000,N,00800.000,E,1,08,0.9,400,M,,,,\n"
                             "$GPGGA,100001,4700.000,N,00800.000,E,1,08,2.5,400,M,,,,\n"
                             "$GPGGA,100002,4700.000,N,00800.000,E,1,03,0.9,400,M,,,,\n"
                             "$GPGLL,4700.000,N,00800.000,E,100003,A\n";
    // The file has no track, so its two waypoints are the points. One has an HDOP but no satellite
    // count and the other the reverse, so each bound can reach just one of them.
    const std::string gpx = gpx11 + "<wpt lat=\"1\" lon=\"1\"><time>2024-06-01T09:00:00Z</time>"
                                    "<hdop>3</hdop></wpt><wpt lat=\"1\" lon=\"1\"><time>"
                                    "2024-06-01T09:00:01Z</time><sat>2</sat></wpt></gpx>";
    struct filter_case {
        const char *name;
        // A reference to one of the two texts above, not a copy; they have to outlive the table.
        const std::string &content;
        // The first value is the largest HDOP in hundredths, 250 for 2.5, the second the smallest
        // number of satellites; -1 sets no bound.
        track_filter filter;
        // by_dop and by_satellites share no fix: one that fails both bounds is counted once, under
        // the HDOP.
        std::size_t points, by_dop, by_satellites;
        std::string reason;
    };
    // With {200, 8} the HDOP of 2.5 goes to the first count, the fix of 3 satellites to the
    // second, and two remain. With {0, 9} the three GGA fixes fail both bounds, yet the counts
    // must be 3 and 0, because the HDOP is tested first. The GLL fix gives neither value and
    // passes whatever the bounds are.
    const filter_case cases[] = {
        {"no bounds", nmea, {}, 4, 0, 0, ""},
        {"HDOP above 2", nmea, {200, -1}, 3, 1, 0, ""},
        {"HDOP at the bound kept", nmea, {250, -1}, 4, 0, 0, ""},
        {"fewer than 4 satellites", nmea, {-1, 4}, 3, 0, 1, ""},
        {"both, counted once each", nmea, {200, 8}, 2, 1, 1, ""},
        {"a bound none passes but the fix without values", nmea, {0, 9}, 1, 3, 0, ""},
        {"waypoints used are filtered too",
         gpx,
         {200, 3},
         0,
         1,
         1,
         "no point with a time (1 left out by --max-dop, 1 by --min-satellites)"},
        {"only by satellites", gpx, {-1, 3}, 1, 0, 1, ""},
    };
    for (const filter_case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto *data = reinterpret_cast<const unsigned char *>(c.content.data());
        track t;
        track_report report;
        // The counts stand in the reason too when the filter has left nothing, so a file with good
        // times is not reported as if it had none.
        EXPECT_EQ(read_track_bytes(data, c.content.size(), "f", t, report, 0, c.filter), c.reason);
        // The NMEA text has no RMC to date it, so its fixes land in dateless, while the GPX
        // waypoints land in points. The sum serves both kinds of row.
        EXPECT_EQ(t.points.size() + t.dateless.size(), c.points);
        EXPECT_EQ(report.left_out_dop, c.by_dop);
        EXPECT_EQ(report.left_out_satellites, c.by_satellites);
    }
    track t;
    track_report report;
    const auto *data = reinterpret_cast<const unsigned char *>(gpx.data());
    // The HDOP has no bound here, so the waypoint of HDOP 3 stays and the line has to speak of one
    // point in the singular, with the satellites' count alone.
    ASSERT_EQ(read_track_bytes(data, gpx.size(), "f", t, report, 0, {-1, 3}), "");
    EXPECT_EQ(track_report_line(report), "Read track f: 1 point, 1 left out by --min-satellites");
}

std::string billion_laughs() {
    std::string s = "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [\n<!ENTITY a0 \"ha\">\n";
    for (int i = 1; i < 10; ++i)
        s += "<!ENTITY a" + std::to_string(i) + " \"" + [&] {
            // Ten references to the entity declared just before, for i = 1 "&a0;" ten times over.
            std::string r;
            for (int k = 0; k < 10; ++k)
                r += "&a" + std::to_string(i - 1) + ";";
            return r;
        }() + "\">\n";
    return s + "]>\n<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>&a9;</name>"
               "</trk></gpx>\n";
}

struct bad_case {
    const char *name;
    std::string content;
    // Compared as a whole with what read_track returns, so a change of wording or of a line number
    // has to be made here as well.
    std::string reason;
};

TEST(TrackFormats, RefuseFilesThatAreNoTrack) {
    const bad_case cases[] = {
        {"empty", "", unknown_track_format},
        {"text", "lat,lon\n1,2\n", unknown_track_format},
        {"csv without a time column", "name,lat,lon\na,1,2\n", unknown_track_format},
        {"a csv header without its line end", "time,lat,lon", unknown_track_format},
        {"other xml", "<html><body/></html>", unknown_track_format},
        {"no point with a time", gpx11 + "<trk><trkseg></trkseg></trk></gpx>",
         "no point with a time"},
        {"no point with a time, some dropped",
         gpx11 + "<wpt lat=\"1\" lon=\"1\"/><trk><trkseg></trkseg></trk></gpx>",
         "no point with a time (1 dropped: no time, or a time or position that does not parse)"},
        {"nmea without a fix", "$GPRMC,000002,V,,,,,,,010125,,\n", "no point with a time"},
        {"igc with a date header that does not parse",
         "AXXX\nHFDTE320624\nB1000054700000N00800000EA0040000410\n",
         "no date: no HFDTE header before the B records"},
        {"csv of rows that do not parse", "time,lat,lon\n10:00:00,1,2\n",
         "no point with a time (1 dropped: no time, or a time or position that does not parse)"},
        {"mismatched tag", gpx11 + "<trk>\n</trkseg>\n</gpx>", "line 4: mismatched tag"},
        {"cut short", gpx11 + "<trk><trkseg>", "line 3: no element found"},
        {"billion laughs", billion_laughs(), "line 3: entity declarations are not accepted"},
        {"a token past the parser's budget",
         gpx11 + "<trk name=\"" + std::string(std::size_t(40) << 20, 'x') + "\"/></gpx>",
         "line 3: the XML parser needs more than its 32 MiB"},
    };
    const fs::path dir = fresh_dir("bad");
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same file is written anew for each row, without an extension that could hint at a
        // format.
        const std::string path = (dir / "track").string();
        write_text(path, c.content);
        track t;
        // The track already holds a point and a label, as after an earlier file. A refused file
        // must leave them alone and add nothing, or one bad track would spoil those read before
        // it.
        t.points.push_back({1, 2, 3, 4, 0});
        t.segment_labels.push_back("earlier");
        track_report report;
        EXPECT_EQ(read_track(path, t, report), c.reason);
        EXPECT_EQ(t.points.size(), 1u); // as it was
        // The label is checked apart from the points, because a segment begun before the fault
        // would leave a label behind without any point.
        EXPECT_EQ(t.segment_labels.size(), 1u);
    }
}

TEST(TrackFormats, RefuseWhatIsNoRegularFile) {
    const fs::path dir = fresh_dir("special");
    // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang the
    // test and not fail it.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A directory and a character device stand beside the FIFO. The missing path gets the system's
    // own error text, so the two kinds of failure can be told apart.
    const std::pair<std::string, std::string> cases[] = {
        {(dir / "fifo").string(), "not a regular file"},
        {dir.string(), "not a regular file"},
        {"/dev/null", "not a regular file"},
        {(dir / "missing").string(), "No such file or directory"},
    };
    for (const auto &[path, reason] : cases) {
        SCOPED_TRACE(path);
        track t;
        track_report report;
        EXPECT_EQ(read_track(path, t, report), reason);
    }
}

TEST(TrackFormats, LinesNameThePathAndTheCounts) {
    // The line break in the name comes out as "?", which keeps the message on one line whatever
    // the path holds.
    EXPECT_EQ(track_error_line("a\nb.gpx", "line 3: mismatched tag"),
              "Could not read track a?b.gpx: line 3: mismatched tag");
    const std::string dropped = ", 3 dropped (no time, or a time or position that does not parse)";
    const std::string no_dates = " (no dates: matched by time of day on each photo's UTC date)";
    // The members are, in order, path, points, dropped, left out by HDOP, left out by satellites,
    // waypoints left out and dateless. The line follows another order: {2, 3, 1, 0, 5} puts the 5
    // waypoints first, then the 3 dropped, then the 1 left out. "left out by" is written once,
    // before the first filter option that has a count.
    const std::pair<track_report, std::string> cases[] = {
        {{"t.gpx", 1, 0}, "Read track t.gpx: 1 point"},
        {{"t.gpx", 1200, 3}, "Read track t.gpx: 1200 points" + dropped},
        {{"t.gpx", 1200, 0, 3, 2},
         "Read track t.gpx: 1200 points, 3 left out by --max-dop, 2 by "
         "--min-satellites"},
        {{"t.gpx", 1200, 0, 0, 2}, "Read track t.gpx: 1200 points, 2 left out by --min-satellites"},
        {{"t.gpx", 1200, 0, 0, 0, 1}, "Read track t.gpx: 1200 points (1 waypoint left out)"},
        {{"t.gpx", 2, 3, 1, 0, 5},
         "Read track t.gpx: 2 points (5 waypoints left out)" + dropped +
             ", 1 left out by --max-dop"},
        {{"t.nmea", 300, 0, 0, 0, 0, true}, "Read track t.nmea: 300 points" + no_dates},
    };
    for (const auto &[report, line] : cases)
        EXPECT_EQ(track_report_line(report), line);
}

// A GPX text of one segment of points (seconds after 2024-06-01 10:00:00 UTC, latitude in
// whole degrees), in the order given.
std::string gpx_of(const std::vector<std::pair<int, int>> &points) {
    // The hour is fixed at 10, so the seconds must stay from 0 to 3599. Minutes and seconds are
    // padded to two digits by hand: 75 gives "10:01:15".
    std::string s = gpx11 + "<trk><trkseg>\n";
    for (const auto &[second, lat] : points)
        s += "<trkpt lat=\"" + std::to_string(lat) +
             "\" lon=\"0\"><time>2024-06-01T10:" + (second / 60 < 10 ? "0" : "") +
             std::to_string(second / 60) + ":" + (second % 60 < 10 ? "0" : "") +
             std::to_string(second % 60) + "Z</time></trkpt>\n";
    return s + "</trkseg></trk></gpx>\n";
}

// The latitudes differ within each row, so they tell which of two points with the same time was
// kept.
TEST(TrackMerge, SortsByTimeAndKeepsTheFirstReadOfATime) {
    struct merge_case {
        const char *name;
        // The outer list holds the files in the order they are read, the inner ones the pairs of
        // second and latitude that gpx_of writes out.
        std::vector<std::vector<std::pair<int, int>>> files;
        std::vector<std::string> points;
    };
    // Where a time comes twice the first read wins, be it in one file or in two: at 20 s the
    // overlapping files give latitudes 2 and 6, and 2 stays. Points of the second file keep s1
    // when they are sorted in between those of the first.
    const merge_case cases[] = {
        {"newest first",
         {{{20, 3}, {10, 2}, {0, 1}}},
         {"2024-06-01 10:00:00.000 UTC 10000000 0 - s0",
          "2024-06-01 10:00:10.000 UTC 20000000 0 - s0",
          "2024-06-01 10:00:20.000 UTC 30000000 0 - s0"}},
        {"newest first with a time twice",
         {{{20, 3}, {10, 2}, {10, 4}, {0, 1}}},
         {"2024-06-01 10:00:00.000 UTC 10000000 0 - s0",
          "2024-06-01 10:00:10.000 UTC 20000000 0 - s0",
          "2024-06-01 10:00:20.000 UTC 30000000 0 - s0"}},
        {"two files that overlap, a time in both",
         {{{0, 1}, {20, 2}, {40, 3}}, {{10, 5}, {20, 6}, {30, 7}}},
         {"2024-06-01 10:00:00.000 UTC 10000000 0 - s0",
          "2024-06-01 10:00:10.000 UTC 50000000 0 - s1",
          "2024-06-01 10:00:20.000 UTC 20000000 0 - s0",
          "2024-06-01 10:00:30.000 UTC 70000000 0 - s1",
          "2024-06-01 10:00:40.000 UTC 30000000 0 - s0"}},
        {"in no order",
         {{{30, 3}, {0, 1}, {30, 9}, {15, 2}}},
         {"2024-06-01 10:00:00.000 UTC 10000000 0 - s0",
          "2024-06-01 10:00:15.000 UTC 20000000 0 - s0",
          "2024-06-01 10:00:30.000 UTC 30000000 0 - s0"}},
    };
    const fs::path dir = fresh_dir("merge");
    for (const merge_case &c : cases) {
        SCOPED_TRACE(c.name);
        // All files of a row go into this one track, which is what gives them a common order and
        // lets a repeated time be seen across files.
        track t;
        int n = 0;
        for (const auto &file : c.files) {
            const std::string path = (dir / ("t" + std::to_string(n++))).string();
            write_text(path, gpx_of(file));
            track_report report;
            ASSERT_EQ(read_track(path, t, report), "");
        }
        // Once, after the last file: a repeat can be found only when the points of all the files
        // are there.
        finish_track(t);
        EXPECT_EQ(shown(t), c.points);
    }
}

// Holds finish_track against the standard library's stable sort followed by unique, on 5000 points
// in orders that range from nearly sorted to fully reversed.
TEST(TrackMerge, SortsInPlaceOrNotAsAStableSortDoes) {
    // Times with repeats; lat numbers the points in the order read, so that the first read
    // of a time can be told.
    struct order_case {
        const char *name;
        // Maps the place at which a point is read, from 0 to 4999, to its time in ms.
        std::function<std::int64_t(int)> time_of;
    };
    // In the first case 0, 1 and 2 share time 0. In the second, points 50 and 51 get times 51 and
    // 50, and 52 and 53 share 52. In the third, point 399 gets time 49, which point 49 already
    // has, so it has to travel 350 places back and then give way. The fourth has at most 505
    // different times for its 5000 points, so nearly all of them are repeats.
    const order_case cases[] = {
        {"in order with repeats", [](int i) { return i / 3; }},
        {"pairs swapped, repeats",
         [](int i) { return i % 50 == 1   ? i - 1
                            : i % 50 == 0 ? i + 1
                                          : i / 2 * 2; }},
        {"late points far back", [](int i) { return i % 400 == 399 ? i - 350 : i; }},
        {"no order at all", [](int i) { return (i * 7919) % 1009 / 2; }},
        {"newest first with repeats", [](int i) { return (5000 - i) / 2; }},
    };
    for (const order_case &c : cases) {
        SCOPED_TRACE(c.name);
        track t;
        // The points below are pushed straight into the vector with segment 0, so that segment's
        // label is supplied by hand.
        t.segment_labels.push_back("t");
        for (int i = 0; i < 5000; ++i)
            t.points.push_back({c.time_of(i), i, 0, no_altitude, 0});
        // Copied before finish_track changes the points, since the expected order is worked out
        // from the order of reading.
        std::vector<track_point> expected = t.points;
        // The sort must be a stable one: equal times stay in the order they were read, and so the
        // first of each group is the first read.
        std::stable_sort(expected.begin(), expected.end(),
                         [](auto &a, auto &b) { return a.time_ms < b.time_ms; });
        // std::unique keeps the first of each run of equal times, which works only because the
        // sort has put them side by side. In the first case the 5000 points come down to 1667.
        expected.erase(std::unique(expected.begin(), expected.end(),
                                   [](auto &a, auto &b) { return a.time_ms == b.time_ms; }),
                       expected.end());
        finish_track(t);
        // ASSERT, as the loop below indexes both vectors up to the expected size.
        ASSERT_EQ(t.points.size(), expected.size());
        // Comparing lat is enough, because it is the point's own number and no two points share
        // it. The first difference ends the test, or one wrong step could print thousands of
        // failures.
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(t.points[i].lat, expected[i].lat) << i;
    }
}

TEST(TrackMerge, ReadsALongTrackInPieces) {
    // More than one piece of 1 MiB, with points across the pieces' borders.
    std::vector<std::pair<int, int>> points;
    // One point a second with no time repeated, so none may be merged away, and 3598 is within
    // what gpx_of can write. The remainder by 90 keeps the latitudes in range.
    for (int i = 0; i < 3599; ++i)
        points.push_back({i, i % 90});
    std::string text = gpx_of(points);
    // Two comments of 700,000 blanks put before the track bring the text over 1 MiB, 1,048,576
    // bytes, without adding a point. "<trk>" with its closing bracket is found at the track
    // itself, not at a "<trkseg>" or "<trkpt".
    const std::string padding = "<!--" + std::string(700000, ' ') + "-->\n";
    text.insert(text.find("<trk>"), padding + padding);
    const fs::path path = fresh_dir("long") / "long.gpx";
    write_text(path, text);
    // Guards the purpose of the test: if the text shrank below a piece, the rest would pass
    // without a border being crossed.
    ASSERT_GT(text.size(), std::size_t(1) << 20);
    track t;
    track_report report;
    ASSERT_EQ(read_track(path.string(), t, report), "");
    finish_track(t);
    ASSERT_EQ(t.points.size(), 3599u);
    for (int i = 0; i < 3599; ++i) {
        // 1717236000000 is 2024-06-01 10:00:00 UTC in ms. A point lost or doubled anywhere shifts
        // all the times after it.
        EXPECT_EQ(t.points[i].time_ms, 1717236000000LL + i * 1000LL);
        EXPECT_EQ(t.points[i].lat, (i % 90) * 10000000);
    }
}

} // namespace

TEST(TrackFormats, ALongNameIsCutAlikeWholeOrInPieces) {
    // 300 "ÿ" in ISO-8859-1 are 600 bytes of UTF-8: more than a text's room. However expat
    // hands the text over, the label is the same, and no UTF-8 sequence is cut in two.
    const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                             "<gpx xmlns=\"http://www.topografix.com/GPX/1/0\"><trk><name>Z" +
                             std::string(300, '\xFF') +
                             "</name><trkseg><trkpt lat=\"1\" lon=\"2\">"
                             "<time>2024-06-01T10:00:00Z</time></trkpt></trkseg></trk></gpx>";
    const auto *data = reinterpret_cast<const unsigned char *>(text.data());
    track whole;
    track_report report;
    ASSERT_EQ(read_track_bytes(data, text.size(), "t", whole, report), "");
    // ASSERT, because the label is taken by index and by reference just below.
    ASSERT_EQ(whole.segment_labels.size(), 1u);
    const std::string &label = whole.segment_labels[0];
    // "\xC3\xBF" is "ÿ" in UTF-8, so the label has been converted from the file's ISO-8859-1,
    // where it is the single byte FF.
    EXPECT_EQ(label.substr(0, 3), "Z\xC3\xBF");
    // A lower bound, not an exact length: the cut has to leave a useful name, but the test does
    // not fix where it falls.
    EXPECT_GE(label.size(), 120u);
    EXPECT_EQ(label.size() % 2, 1u); // "Z" and whole two-byte sequences
    // The odd and even sizes put the ends of the pieces at different places within the name, so
    // the text can reach the reader in runs of other lengths. The whole read's label is the
    // measure for each of them.
    for (std::size_t piece : {1, 2, 3, 7, 61}) {
        SCOPED_TRACE(piece);
        track pieces;
        track_report r;
        ASSERT_EQ(read_track_bytes(data, text.size(), "t", pieces, r, piece), "");
        EXPECT_EQ(pieces.segment_labels, whole.segment_labels);
    }
}
