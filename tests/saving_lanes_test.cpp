// Saving with several frames in the plug-in at once (sim/saving_lanes.h): the same saved
// pictures, the same plug-in state and the same host counts as saving one frame after another,
// whatever the threads; the refusal while "write" or "auto-write" is on; and a failed or
// abandoned save wakes the frames waiting for their turn.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "plugin/controls.h"
#include "sim/saving_lanes.h"
#include "tests/plugin_fixture.h"
#include "tests/region_entries.h"

namespace {

// Shared by ready_host and the lane loops, so the host's video and the copy loops in
// saved_in_lanes agree on size and length.
constexpr int width = 96, height = 72, frames = 24;

// The host after the first frame was shown, with a table whose entries run every effect, none
// or a disabled one, and "write" and "auto-write" off, as render leaves it.
std::unique_ptr<sim::Host> ready_host(std::unique_ptr<sim::Plugin>& plugin)
{
    // The plug-in goes back through the reference, so the caller holds it for as long as the host
    // built from its descriptor.
    plugin = sim::linked_plugin();
    auto host =
        std::make_unique<sim::Host>(plugin->descriptor(), test::make_video(width, height, frames));
    host->go_to(0);
    const uint32_t on = REGION_ENABLE;
    // One entry per frame, written straight into region_table; for f = 9 the arguments are (9, 2,
    // 29, 24, 6, 1) with effects[2], on | REGION_BLACK.
    for (int f = 0; f < frames; f++) {
        // The seven sets cycle with the frame: five enabled ones, then blur without REGION_ENABLE,
        // then no flags at all.
        const uint32_t effects[] = {on | REGION_MOSAIC,
                                    on | REGION_BLUR,
                                    on | REGION_BLACK,
                                    on | REGION_INVERT,
                                    on | REGION_MOSAIC | REGION_BLUR | REGION_BLACK | REGION_INVERT,
                                    REGION_BLUR,
                                    0};
        region_table[f] = test::region(f % 13, f % 7, 20 + f, 15 + f, 2 + f % 5, 1 + f % 3,
                                       effects[f % std::size(effects)]);
    }
    // Both checks are cleared after the table is filled; SavingLanes refuses to start while either
    // is on, as the second test shows.
    host->set_check(CHECK_WRITE, 0);
    host->set_check(CHECK_AUTO_WRITE, 0);
    return host;
}

struct Outcome {
    std::vector<sim::Image> pictures;
    std::vector<unsigned char> table;
    int current = 0, previous = 0, window_updates = 0, proc_calls = 0, at = 0;
    std::vector<int> tracks, checks;
    bool operator==(const Outcome&) const = default;
};

// Fields follow Outcome's declaration order; current_frame and previous_frame are read from
// globals at this moment, and tracks and checks start empty and are filled below.
Outcome outcome_of(const sim::Host& host, std::vector<sim::Image> pictures)
{
    Outcome o{std::move(pictures),
              test::table_bytes(),
              current_frame,
              previous_frame,
              host.window_updates(),
              host.proc_calls(),
              host.frame(),
              {},
              {}};
    // One value per index, in index order, so the vectors compare position by position.
    for (int i = 0; i < TRACK_N; i++) {
        o.tracks.push_back(host.track(i));
    }
    for (int i = 0; i < CHECK_N; i++) {
        o.checks.push_back(host.check(i));
    }
    return o;
}

Outcome saved_one_after_another()
{
    std::unique_ptr<sim::Plugin> plugin;
    std::unique_ptr<sim::Host> host = ready_host(plugin);
    // The reference: the whole clip saved by one call on one thread.
    std::vector<sim::Image> pictures = host->save();
    return outcome_of(*host, std::move(pictures));
}

// Threads take the next frame in turn; each thread's frames rise, as the pipeline's workers'.
Outcome saved_in_lanes(int threads)
{
    std::unique_ptr<sim::Plugin> plugin;
    std::unique_ptr<sim::Host> host = ready_host(plugin);
    // Built with the same arguments as the host's video; each lane copies its frame's rows from
    // here into the buffer.
    const sim::Video video = test::make_video(width, height, frames);
    // One slot per frame, written only by the thread that took that frame number.
    std::vector<sim::Image> pictures(frames);
    {
        // The lanes live in an inner scope, so they are destroyed before outcome_of reads the
        // host.
        sim::SavingLanes lanes(*host, CHECK_WRITE, CHECK_AUTO_WRITE);
        std::atomic<int> next = 0;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; t++) {
            workers.emplace_back([&] {
                // next++ hands out each frame number once across all threads, and a thread's own
                // numbers rise because the counter only grows: with two threads one may take 0, 2,
                // 3 and the other 1, 4.
                for (int f = next++; f < frames; f = next++) {
                    // The first callback fills the buffer with frame f at the given stride; the
                    // second appends width pixels of each saved row, skipping any stride padding
                    // (with stride 128, 32 pixels a row).
                    lanes.process(
                        f,
                        [&](PIXEL_YC* buffer, int stride) {
                            for (int y = 0; y < height; y++) {
                                std::copy_n(&video.frames[f][static_cast<size_t>(y) * width], width,
                                            buffer + static_cast<ptrdiff_t>(y) * stride);
                            }
                        },
                        [&](const PIXEL_YC* saved, int stride) {
                            for (int y = 0; y < height; y++) {
                                pictures[f].insert(
                                    pictures[f].end(), saved + static_cast<ptrdiff_t>(y) * stride,
                                    saved + static_cast<ptrdiff_t>(y) * stride + width);
                            }
                        });
                }
            });
        }
        // Every thread is joined before most_at_once is read, so the count is final.
        for (std::thread& t : workers) {
            t.join();
        }
        EXPECT_LE(lanes.most_at_once(), threads);
    }
    return outcome_of(*host, std::move(pictures));
}

} // namespace

TEST(SavingLanes, SameAsSavingOneFrameAfterAnother)
{
    const Outcome serial = saved_one_after_another();
    ASSERT_EQ(serial.pictures.size(), static_cast<size_t>(frames));
    // One thread gives no overlap at all; five threads do not divide 24 frames evenly.
    for (const int threads : {1, 2, 5}) {
        SCOPED_TRACE(threads);
        // Each run builds a fresh host and plug-in, so the outcomes start from the same state as
        // the serial one.
        const Outcome lanes = saved_in_lanes(threads);
        EXPECT_TRUE(lanes.pictures == serial.pictures);
        EXPECT_TRUE(lanes.table == serial.table);
        EXPECT_EQ(lanes.current, serial.current);
        EXPECT_EQ(lanes.previous, serial.previous);
        EXPECT_EQ(lanes.window_updates, serial.window_updates);
        EXPECT_EQ(lanes.proc_calls, serial.proc_calls);
        EXPECT_EQ(lanes.at, serial.at);
        EXPECT_EQ(lanes.tracks, serial.tracks);
        EXPECT_EQ(lanes.checks, serial.checks);
    }
}

TEST(SavingLanes, RefusedWhileTheRecordingWouldWriteTheTable)
{
    // Each check is tried alone, on a fresh host, so either one by itself must make the
    // constructor throw.
    for (const int check : {CHECK_WRITE, CHECK_AUTO_WRITE}) {
        std::unique_ptr<sim::Plugin> plugin;
        std::unique_ptr<sim::Host> host = ready_host(plugin);
        host->set_check(check, 1);
        EXPECT_THROW(sim::SavingLanes(*host, CHECK_WRITE, CHECK_AUTO_WRITE), std::logic_error);
    }
}

TEST(SavingLanes, AFailureWakesTheFramesWaitingForTheirTurn)
{
    std::unique_ptr<sim::Plugin> plugin;
    std::unique_ptr<sim::Host> host = ready_host(plugin);
    sim::SavingLanes lanes(*host, CHECK_WRITE, CHECK_AUTO_WRITE);
    const auto nothing = [](const PIXEL_YC*, int) {};
    // Frame 1 waits for frame 0, whose filling fails.
    auto waiting = std::async(std::launch::async, [&] {
        lanes.process(
            1, [](PIXEL_YC*, int) {}, nothing);
    });
    // Still blocked after 100 ms: frame 1 is waiting for frame 0.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // Frame 0's filling throws, and the exception reaches the caller of process.
    EXPECT_THROW(lanes.process(
                     0, [](PIXEL_YC*, int) { throw std::runtime_error("no picture"); }, nothing),
                 std::runtime_error);
    // The waiting frame must be released within 20 s, and with SaveAbandoned rather than a result
    // of its own.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_THROW(waiting.get(), sim::SaveAbandoned);
    // Once the save is abandoned, a later frame fails with SaveAbandoned as well.
    EXPECT_THROW(lanes.process(
                     2, [](PIXEL_YC*, int) {}, nothing),
                 sim::SaveAbandoned);
}
