// The per-image work without the copy: load and edit one camera's EXIF block, and make
// the new block of it.
#include <string>

#include <benchmark/benchmark.h>

#include "geotag/exif/exif.h"
#include "geotag/geotag.h"
#include "geotag/jpeg/jpeg.h"
#include "jpeg_fixtures.h"

static void edit_one_block(benchmark::State &state) {
    const camera &cam = cameras[state.range(0)];
    std::vector<unsigned char> thumbnail(6000);
    // The bytes repeat from run to run and stay within 0 to 250, so none is 0xFF: i = 7 gives 259
    // % 251 = 8.
    for (std::size_t i = 0; i < thumbnail.size(); ++i)
        thumbnail[i] = static_cast<unsigned char>(i * 37 % 251);
    const std::vector<unsigned char> payload = camera_exif(cam, 1, thumbnail);
    state.SetLabel(std::string(cam.model) + ", " + std::to_string(payload.size()) + " bytes");

    for (auto _ : state) {
        // Latitude, then longitude, in ten-millionths of a degree: 47.6205 north, 8.1234567 west.
        gps_edit edit = set_gps_tags(payload, {{476205000, -81234567}});
        exif_block block = make_exif_block(edit.doc.get(), payload, edit.layout, {});
        benchmark::DoNotOptimize(block.payload.data());
        // Another path does different work, so its time would not compare; the run reports an
        // error instead.
        if (block.path != block_path::kept)
            state.SkipWithError("the block was not kept");
    }
}
// Each argument is an index into cameras.
BENCHMARK(edit_one_block)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
