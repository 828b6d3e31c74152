// Long random sessions: keys, clicks on every control, track drags to any value, frame jumps,
// odd frame numbers and counts from the host, imports of random and truncated files, exports,
// saves. Every processing call is checked by test::Watch; the file actions are checked here.
// A failure names the seed and the last actions, so that it can be replayed.
#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <random>

#include "host/platform.h"
#include "plugin/controls.h"
#include "tests/files.h"
#include "tests/plugin_fixture.h"
#include "tests/watch.h"

namespace {

using test::Bytes;

constexpr int sessions = 200;
constexpr int actions_per_session = 200;

class RandomSession {
  public:
    explicit RandomSession(unsigned seed) : random_(seed)
    {
        const int w = pick(0, 120), h = pick(0, 90);
        const int max_w = w + pick(0, 3) * pick(0, 12), max_h = h + pick(0, 3) * pick(0, 12);
        plugin_ = sim::linked_plugin();
        host_ = std::make_unique<sim::Host>(plugin_->descriptor(),
                                            test::make_video(w, h, pick(1, 12)), max_w, max_h);
        watch_ = std::make_unique<test::Watch>(*host_);
        log("video " + std::to_string(w) + "x" + std::to_string(h) + " in " +
            std::to_string(max_w) + "x" + std::to_string(max_h));
    }

    // Runs the actions; the first broken rule, or empty.
    std::string run(int actions)
    {
        for (int i = 0; i < actions && problem_.empty(); i++) {
            act();
            if (problem_.empty() && !watch_->failure().empty()) {
                problem_ = watch_->failure();
            }
        }
        return problem_;
    }

    std::string recent_actions() const
    {
        std::string text;
        for (const std::string& line : log_) {
            text += "  " + line + "\n";
        }
        return text;
    }

    int processing_calls() const { return watch_->calls(); }

  private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

    void log(const std::string& line)
    {
        log_.push_back(line);
        if (log_.size() > 12) {
            log_.pop_front();
        }
    }

    int any_value()
    {
        static const int edges[] = {INT_MIN, -32769, -32768, -1,  0,   1,   9,     10,    300,
                                    301,     639,    640,    641, 863, 864, 32767, 32768, INT_MAX};
        return pick(0, 2) == 0 ? edges[pick(0, std::size(edges) - 1)] : pick(-50, 700);
    }

    void act()
    {
        sim::Host& h = *host_;
        switch (pick(0, 13)) {
        case 0:
        case 1:
        case 2: { // the keys of the settings window
            static const int keys[] = {'E', 'S', 'D', 'F', VK_SHIFT, VK_SPACE, VK_LEFT, VK_RIGHT};
            const int key = pick(0, 9) == 0 ? pick(0, 255) : keys[pick(0, std::size(keys) - 1)];
            const bool down = pick(0, 3) != 0;
            log(std::string(down ? "key down " : "key up ") + std::to_string(key));
            down ? h.key_down(key) : h.key_up(key);
            break;
        }
        case 3:
        case 4: { // a click on any check box, then the host redraws
            const int c = pick(0, CHECK_N - 1);
            log("click check " + std::to_string(c));
            h.click_check(c);
            h.show();
            break;
        }
        case 5: { // a track dragged (or set by the host) to any value
            const int t = pick(0, TRACK_N - 1);
            const int v = t == TRACK_BLUR_LEVEL ? pick(-3, 12) : any_value();
            log("track " + std::to_string(t) + " = " + std::to_string(v));
            h.drag_track(t, v);
            h.show();
            break;
        }
        case 6: { // a check box given a value other than 0 and 1
            const int c = pick(0, CHECK_N - 1), v = pick(-2, 3);
            log("check " + std::to_string(c) + " = " + std::to_string(v));
            h.set_check(c, v);
            h.show();
            break;
        }
        case 7:
        case 8: { // a jump on the timeline
            const int f = pick(0, 12);
            log("go to " + std::to_string(f));
            h.go_to(f);
            break;
        }
        case 9: { // the host reports an odd frame number or count for one call
            static const int frames[] = {-1, 9999, 10000, INT_MAX, INT_MIN, 5000};
            static const int counts[] = {9999, 10000, 0, -1, INT_MAX};
            const bool count = pick(0, 1);
            const int v = count ? counts[pick(0, 4)] : frames[pick(0, 5)];
            log(std::string(count ? "frame count " : "frame number ") + std::to_string(v));
            count ? h.set_reported_frame_count(v) : h.set_reported_frame(v);
            h.show();
            h.set_reported_frame(std::nullopt);
            h.set_reported_frame_count(std::nullopt);
            break;
        }
        case 10:
            import_random();
            break;
        case 11:
            export_and_import();
            break;
        case 12: {
            log("save");
            h.save();
            break;
        }
        case 13: { // a cancelled dialog, or a file that is not there
            const bool missing = pick(0, 1);
            const bool import = pick(0, 1);
            log(std::string(import ? "import" : "export") + (missing ? " missing" : " cancelled"));
            const Bytes before = test::table_bytes();
            const int failures = host_file_failure_count();
            h.queue_dialog(missing ? std::optional((dir_ / "no" / "such.dat").string())
                                   : std::nullopt);
            import ? h.import_regions() : h.export_regions();
            if (test::table_bytes() != before) {
                problem_ = "a failed or cancelled dialog changed the table";
            }
            if (host_file_failure_count() != failures + (missing ? 1 : 0)) {
                problem_ = "a failed file was not reported, or a cancel was";
            }
            break;
        }
        }
    }

    // A file of random bytes, as long as the table, longer or cut anywhere.
    void import_random()
    {
        static const int lengths[] = {0, 1, 15, 16, 17, 160, 159999, 160000, 160001, 200000};
        const int n = pick(0, 3) == 0 ? pick(0, 3000) : lengths[pick(0, std::size(lengths) - 1)];
        Bytes bytes(n);
        for (auto& b : bytes) {
            b = static_cast<unsigned char>(random_());
        }
        // Blur passes stay below 16 or negative: thousands of passes take seconds per frame
        // and exercise nothing that a few passes do not.
        for (size_t hi = 11; hi < bytes.size(); hi += sizeof(REGION)) {
            bytes[hi - 1] &= 0x0f;
            bytes[hi] &= 0x80;
        }
        const auto path = dir_ / "random.dat";
        test::write_file(path, bytes);
        log("import " + std::to_string(n) + " random bytes");
        Bytes want = test::table_bytes();
        std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), want.size()), want.begin());
        host_->queue_dialog(path.string());
        host_->import_regions();
        watch_->resync();
        if (test::table_bytes() != want) {
            problem_ = "an import of " + std::to_string(n) +
                       " bytes did not replace exactly "
                       "its leading bytes";
        }
    }

    void export_and_import()
    {
        log("export, then import");
        const Bytes before = test::table_bytes();
        const auto path = dir_ / "VLPT-V.dat";
        host_->queue_dialog(path.string());
        host_->export_regions();
        if (test::read_file(path) != before) {
            problem_ = "the exported file differs from the table";
        }
        host_->queue_dialog(path.string());
        host_->import_regions();
        if (test::table_bytes() != before) {
            problem_ = "an export followed by an import changed the table";
        }
    }

    std::mt19937 random_;
    std::unique_ptr<sim::Plugin> plugin_;
    std::unique_ptr<sim::Host> host_;
    std::unique_ptr<test::Watch> watch_;
    test::TempDir temp_;
    std::filesystem::path dir_ = temp_.path();
    std::deque<std::string> log_;
    std::string problem_;
};

} // namespace

// The sessions in eight blocks of seeds, so that CTest runs them side by side.
class RandomSessions : public ::testing::TestWithParam<int> {};

TEST_P(RandomSessions, EveryActionKeepsTheRules)
{
    constexpr int blocks = 8;
    long calls = 0;
    for (unsigned seed = 1 + GetParam(); seed <= sessions; seed += blocks) {
        RandomSession session(seed);
        const std::string problem = session.run(actions_per_session);
        ASSERT_TRUE(problem.empty()) << "seed " << seed << ": " << problem << "\nlast actions:\n"
                                     << session.recent_actions();
        calls += session.processing_calls();
    }
    std::printf("%d sessions of %d actions, %ld processing calls checked\n", sessions / blocks,
                actions_per_session, calls);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomSessions, ::testing::Range(0, 8));
