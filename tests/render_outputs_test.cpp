// vlptv render's outputs as a newcomer names them: what each holds is what render says it wrote,
// and what it cannot write is refused before the work with the reason. Fixtures are made with the
// ffmpeg program.
#include <gtest/gtest.h>

#include "tests/render_cases.h"

namespace {

using namespace render_cases;

// A single picture file holds one frame: a longer video into it is refused before any work (as
// ffmpeg refuses a second picture of the same name), a one-frame video written and counted.
TEST(RenderOutputs, OnePictureFileHoldsOneFrame)
{
    std::vector<Case> cases;
    for (const std::string out : {"v.png", "v.bmp", "v.tiff", "v.jpg"}) {
        cases.push_back(
            {"5 frames into " + out,
             video("25", "5", x264, "in.mp4"),
             {"in.mp4", out},
             1,
             {"vlptv: cannot write " + out +
              ": it names one picture file and the "
              "video has 5 frames (name a numbered set, such as v%04d" +
              out.substr(1) + ", for a file per frame)"},
             {"warning", "nothing was masked"},
             [](const fs::path& d) {
                 EXPECT_EQ(test::listing(d), (std::vector<std::string>{"in.mp4", "r.dat"}));
             }});
    }
    cases.push_back({"1 frame into v.png",
                     video("25", "1", x264, "in.mp4"),
                     {"in.mp4", "v.png"},
                     0,
                     {},
                     {"cannot write"},
                     [](const fs::path& d) {
                         EXPECT_EQ(probe(d / "v.png", "v:0", "stream=nb_read_frames", true), "1");
                     }});
    run_cases(cases);
}

} // namespace
