// Any sequence of window messages and keys, dialogs and control changes, interleaved with
// processing calls and saves.
#include "tests/fuzz/fuzz_host.h"

#include "host/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // Width and height may each be 0, so the host also runs on an empty picture.
    const int w = in.ConsumeIntegralInRange(0, 64);
    const int h = in.ConsumeIntegralInRange(0, 48);
    const int frames = in.ConsumeIntegralInRange(1, 6);
    std::unique_ptr<sim::Plugin> plugin = sim::linked_plugin();
    // The last two arguments are the video's width and height, each enlarged by 0 to 8.
    sim::Host host(plugin->descriptor(), fuzz::video(w, h, frames),
                   w + in.ConsumeIntegralInRange(0, 8), h + in.ConsumeIntegralInRange(0, 8));
    test::Watch& watch = fuzz::watch(host);
    // Static, so the scratch paths are made once per process; the files themselves are removed
    // after each input.
    static const std::string exported = fuzz::scratch("export.dat");
    static const std::string imported = fuzz::scratch("import.dat");
    static const UINT keys[] = {'E', 'S', 'D', 'F', VK_SHIFT, VK_SPACE, VK_LEFT, VK_RIGHT};

    // At most 64 actions, and fewer once the input runs out of bytes.
    for (int actions = 0; actions < 64 && in.remaining_bytes() > 0; actions++) {
        // Thirteen choices; 12 falls to the default, which sets a check to a value from -1 to 2.
        switch (in.ConsumeIntegralInRange(0, 12)) {
        case 0:
        case 1: { // a key of the window, or any key
            // Half the time one of the eight keys listed above, otherwise any UINT at all.
            const UINT key = in.ConsumeBool() ? keys[in.ConsumeIntegralInRange(0, 7)]
                                              : in.ConsumeIntegral<UINT>();
            in.ConsumeBool() ? host.key_down(key) : host.key_up(key);
            break;
        }
        case 2: // any message at all
            host.send(in.ConsumeIntegral<UINT>(), in.ConsumeIntegral<WPARAM>());
            break;
        case 3:
            host.show();
            break;
        case 4:
            host.click_check(in.ConsumeIntegralInRange(0, CHECK_N - 1));
            break;
        case 5: {
            const int t = in.ConsumeIntegralInRange(0, TRACK_N - 1);
            host.drag_track(t, fuzz::track_value(in, t));
            break;
        }
        case 6:
            // Frames is at least 1, so this range is never empty.
            host.go_to(in.ConsumeIntegralInRange(0, frames - 1));
            break;
        case 7:
            // The reported frame is any int or none, not bound to the video's frame count.
            host.set_reported_frame(in.ConsumeBool() ? std::optional(in.ConsumeIntegral<int>())
                                                     : std::nullopt);
            break;
        case 8: { // export, then import the same file: nothing changes
            // The table kept before the export is what both the exported file and the table after
            // the import must equal.
            const REGION* before = fuzz::kept_table();
            host.queue_dialog(exported);
            host.export_regions();
            fuzz::require(fuzz::file_is(exported, before, REGION_FILE_BYTES),
                          "the export differs from the table");
            host.queue_dialog(exported);
            host.import_regions();
            fuzz::require(fuzz::table_is(before), "export then import changed the table");
            break;
        }
        case 9: { // a short file of any bytes
            std::string bytes = in.ConsumeRandomLengthString(400);
            // Bytes 10 and 11, and the same pair every sizeof(REGION) bytes after them, are
            // masked; strings of 11 bytes or fewer are left as they are.
            for (size_t hi = 11; hi < bytes.size(); hi += sizeof(REGION)) {
                bytes[hi - 1] = static_cast<char>(bytes[hi - 1] & 0x03);
                bytes[hi] = static_cast<char>(bytes[hi] & 0x80);
            }
            fuzz::write_file(imported, bytes.data(), bytes.size());
            host.queue_dialog(imported);
            host.import_regions();
            // The imported table can hold anything, so the watch is brought back in step before
            // require_watch checks it.
            watch.resync();
            break;
        }
        case 10: { // a dialog cancelled, or a file that is not there
            const REGION* before = fuzz::kept_table();
            if (in.ConsumeBool()) {
                host.queue_dialog(std::nullopt);
            } else {
                host.queue_dialog(fuzz::scratch("missing/none.dat"));
            }
            // A cancelled dialog or a missing path, in either direction, must leave the table as
            // it was.
            in.ConsumeBool() ? host.import_regions() : host.export_regions();
            fuzz::require(fuzz::table_is(before), "a failed dialog changed the table");
            break;
        }
        case 11: // every frame processed for the output; the pictures are the watch's
            // The output is discarded; only the processing matters here.
            host.save_in_place([](int, const PIXEL_YC*, int) {});
            break;
        default:
            host.set_check(in.ConsumeIntegralInRange(0, CHECK_N - 1),
                           in.ConsumeIntegralInRange(-1, 2));
            break;
        }
        // Every action is checked, so a broken rule is tied to the action that broke it.
        fuzz::require_watch(watch);
    }
    // Removed so the next input starts without files left by this one.
    std::remove(exported.c_str());
    std::remove(imported.c_str());
    return 0;
}
