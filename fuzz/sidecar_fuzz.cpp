// Fuzzes the sidecar writer on arbitrary sidecars: the input is the existing NAME.EXT.xmp
// of a photo, updated through the library's entry (given a fix with everything a track
// gives, a bare position, or the position removed, by the input's length). A sidecar that
// is refused or left must be there byte for byte; one written must read back with the
// exact position written (or none, removed), and no temporary may be left in the folder.
// Exempi is not instrumented: the checks see into the text check and the coordinates.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "geotag/xmp/sidecar.h"

namespace {

position_fix fix_for(std::size_t size) {
    position_fix fix;
    fix.point = {-476205001 + static_cast<std::int64_t>(size % 1000), 1799999999};
    if (size % 3 == 0) {
        fix.height = altitude{105000, 1000, true, true};
        fix.time_ms = 1718439007250;
        fix.speed_mm_s = 12345;
        fix.course_cdeg = 35999;
        fix.dop_c = 180;
    }
    return fix;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string photo = work_dir() + "/p.ARW";
    const std::string sidecar = photo + ".xmp";
    static const bool photo_made = [&] {
        write_bytes(photo, reinterpret_cast<const unsigned char *>("raw"), 3);
        return true;
    }();
    (void)photo_made;
    write_bytes(sidecar, data, size);
    sidecar_options options;
    options.remove_position = size % 3 == 2;
    options.named_temporary = size % 2 == 1;
    const position_fix fix = fix_for(size);
    const prepared_sidecar s = write_sidecar(photo, sidecar_naming::base_name, "", fix, options);
    std::vector<std::string> names = entries(work_dir());
    std::sort(names.begin(), names.end());
    FUZZ_CHECK((names == std::vector<std::string>{"p.ARW", "p.ARW.xmp"}));
    FUZZ_CHECK(s.path == sidecar && s.replaces);
    if (!s.error.empty() || s.unchanged) {
        check_unchanged(sidecar, data, size);
        return 0;
    }
    const sidecar_reading r = read_sidecar(find_sidecar(photo, sidecar_naming::with_extension));
    // Once the process has read its budget of namespaces, a sidecar written with one that
    // its input did not declare (Exempi writes a control character as a blank) is refused.
    if (r.error.find(" declares namespaces past the ") != std::string::npos)
        return 0;
    FUZZ_CHECK(r.error.empty());
    if (options.remove_position) {
        FUZZ_CHECK(!r.holds_position && !s.removed.empty() && s.written.empty());
        return 0;
    }
    FUZZ_CHECK(r.holds_position && r.held);
    FUZZ_CHECK(r.held->lat == fix.point.lat && r.held->lon == fix.point.lon);
    return 0;
}
