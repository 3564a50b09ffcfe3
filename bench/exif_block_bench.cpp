// The per-image work without the copy: load and edit one camera's EXIF block, and make
// the new block of it.
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "camera_exif.h"
#include "geotag/geotag.h"

static void edit_one_block(benchmark::State &state) {
    const camera &cam = cameras[state.range(0)];
    std::vector<unsigned char> thumbnail(6000);
    for (std::size_t i = 0; i < thumbnail.size(); ++i)
        thumbnail[i] = static_cast<unsigned char>(i * 37 % 251);
    const std::vector<unsigned char> payload = camera_exif(cam, 1, thumbnail);
    state.SetLabel(std::string(cam.model) + ", " + std::to_string(payload.size()) + " bytes");

    // The editor prints its lines; they go to /dev/null while the loop runs.
    std::fflush(stdout);
    int saved = dup(1), null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    for (auto _ : state) {
        exif_data_ptr doc = set_gps_tags(payload, {476205000, -81234567});
        exif_block block = make_exif_block(doc.get(), payload, {});
        benchmark::DoNotOptimize(block.payload.data());
        if (!block.kept)
            state.SkipWithError("the block was not kept");
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
}
BENCHMARK(edit_one_block)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
