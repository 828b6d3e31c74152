// A region file of any bytes and any length imported, then frames processed with image and
// buffer sizes, frame numbers, frame counts, control values and saving or editing taken from
// the input.
#include "render/blur.h"
#include "tests/fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool large =
        in.ConsumeIntegralInRange(0, 31) == 0; // past the 864 x 576 caps, now and then
    const int w = in.ConsumeIntegralInRange(0, large ? 1000 : 96);
    const int h = in.ConsumeIntegralInRange(0, large ? 700 : 72);
    const int max_w = w + in.ConsumeIntegralInRange(0, 24);
    const int max_h = h + in.ConsumeIntegralInRange(0, 24);
    const int frames = in.ConsumeIntegralInRange(1, 4);

    // Both blur paths: the one the processor picks, and the plain one every x86 has.
    blur_path = in.ConsumeBool() ? BLUR_PATH_GENERIC : BLUR_PATH_AUTO;
    std::unique_ptr<sim::Plugin> plugin = sim::linked_plugin();
    sim::Host& host = fuzz::host(plugin->descriptor(), w, h, frames, max_w, max_h);
    test::Watch& watch = fuzz::watch(host);
    for (int i = 0; i < TRACK_N; i++) {
        host.drag_track(i, fuzz::track_value(in, i));
    }
    for (int i = 0; i < CHECK_N; i++) {
        host.set_check(i, in.ConsumeIntegralInRange(-1, 2));
    }

    // The file: entries placed at frames of a zero table, then cut or lengthened.
    static std::string file;
    file.assign(REGION_FILE_BYTES, '\0');
    std::vector<int> placed;
    for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; n--) {
        const int f = in.ConsumeIntegralInRange(0, REGION_TABLE_SIZE - 1);
        std::string entry = in.ConsumeBytesAsString(sizeof(REGION));
        entry.resize(sizeof(REGION));
        entry[11] = static_cast<char>(entry[11] & 0x80); // blur passes: see max_blur_passes
        entry[10] = static_cast<char>(entry[10] & 0x03);
        file.replace(static_cast<size_t>(f) * sizeof(REGION), sizeof(REGION), entry);
        placed.push_back(f);
    }
    file.resize(in.ConsumeIntegralInRange<size_t>(0, REGION_FILE_BYTES + 64));

    if (in.ConsumeBool()) {
        host.show(); // the first processing call before the import
    }
    static const std::string path = fuzz::scratch("import.dat");
    fuzz::write_file(path, file.data(), file.size());
    static std::vector<char> want(REGION_FILE_BYTES);
    std::memcpy(want.data(), region_table, REGION_FILE_BYTES);
    std::memcpy(want.data(), file.data(), std::min<size_t>(file.size(), REGION_FILE_BYTES));
    host.queue_dialog(path);
    host.import_regions();
    fuzz::require(fuzz::table_is(want.data()), "the import did not replace exactly its bytes");
    watch.resync();

    // A few dozen calls per input keep the fuzzer fast; longer runs are the random sessions'.
    for (int calls = 0; calls < 32 && in.remaining_bytes() > 0; calls++) {
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: // the host on a frame the file has an entry for, or on any number at all
            if (!placed.empty() && in.ConsumeBool()) {
                host.set_reported_frame(
                    placed[in.ConsumeIntegralInRange<size_t>(0, placed.size() - 1)]);
            } else {
                host.set_reported_frame(in.ConsumeIntegral<int>());
            }
            break;
        case 1:
            host.set_reported_frame_count(in.ConsumeBool() ? in.ConsumeIntegralInRange(9998, 10001)
                                                           : in.ConsumeIntegral<int>());
            break;
        case 2:
            host.set_saving(in.ConsumeBool());
            break;
        case 3: {
            const int t = in.ConsumeIntegralInRange(0, TRACK_N - 1);
            host.drag_track(t, fuzz::track_value(in, t));
            break;
        }
        case 4:
            host.set_check(in.ConsumeIntegralInRange(0, CHECK_N - 1),
                           in.ConsumeIntegralInRange(-1, 2));
            break;
        default:
            host.seek(in.ConsumeIntegralInRange(0, frames - 1));
            host.set_reported_frame(std::nullopt);
            break;
        }
        host.show();
        fuzz::require_watch(watch);
    }
    std::remove(path.c_str());
    return 0;
}
