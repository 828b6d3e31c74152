#include "tools/track/cascade_faces.h"

#include <algorithm>
#include <filesystem>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "tools/common/failure.h"

namespace tools::tracking {

const char default_cascade_dir[] = "/usr/share/opencv4";

struct CascadeFaces::Cascades {
    cv::CascadeClassifier lbp, haar, alt2;
};

namespace {

std::string cascade_path(const std::string& dir, const char* name)
{
    const std::filesystem::path path = std::filesystem::path(dir) / name;
    if (!std::filesystem::is_regular_file(path)) {
        throw Failure("--faces needs the face detector " + path.string() +
                      " (Debian's opencv-data package), which is missing");
    }
    return path.string();
}

void load(cv::CascadeClassifier& c, const std::string& path)
{
    bool ok = false;
    try {
        ok = c.load(path);
    } catch (const cv::Exception&) {
        ok = false;
    }
    if (!ok) {
        throw Failure("--faces: cannot read the face detector " + path);
    }
}

// Whether the confirming cascade finds a face overlapping f by IoU 0.4 or more, or one around f
// (nine tenths of f inside it) at most twice as wide: the LBP cascade's box is the tighter one,
// 0.6 to 0.7 times alt2's width, so that their IoU alone (0.36 to 0.49) is a toss. It looks only
// around f, where such a face can be (IoU 0.4 needs the two boxes within a factor 2.5 in size
// and overlapping): the picture around f grown by its size on each side, for faces from 0.6 to
// 2.5 times its width, not under `smallest`. A tenth or less of the whole picture, and of the
// time the cascade takes on it.
bool confirmed(cv::CascadeClassifier& cascade, const cv::Mat& gray, const cv::Rect& f, int smallest)
{
    const cv::Rect around = cv::Rect(f.x - f.width, f.y - f.height, 3 * f.width, 3 * f.height) &
                            cv::Rect(0, 0, gray.cols, gray.rows);
    const int least = std::max(smallest, f.width * 3 / 5);
    const int most = std::max(least, f.width * 5 / 2);
    std::vector<cv::Rect> confirming;
    cascade.detectMultiScale(gray(around), confirming, 1.1, 3, 0, cv::Size(least, least),
                             cv::Size(most, most));
    return std::any_of(confirming.begin(), confirming.end(), [&](const cv::Rect& found) {
        const cv::Rect g = found + around.tl();
        return iou(Box(f), Box(g)) >= 0.4 ||
               ((f & g).area() >= 0.9 * f.area() && g.width <= 2 * f.width);
    });
}

} // namespace

CascadeFaces::CascadeFaces(const std::string& dir)
    : lbp_path_(cascade_path(dir, "lbpcascades/lbpcascade_frontalface_improved.xml")),
      haar_path_(cascade_path(dir, "haarcascades/haarcascade_frontalface_default.xml")),
      alt2_path_(cascade_path(dir, "haarcascades/haarcascade_frontalface_alt2.xml"))
{
    release(acquire()); // loads one copy now, so that a broken file fails before any work
}

CascadeFaces::~CascadeFaces() = default;

std::unique_ptr<CascadeFaces::Cascades> CascadeFaces::acquire()
{
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            std::unique_ptr<Cascades> c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
    }
    auto c = std::make_unique<Cascades>();
    load(c->lbp, lbp_path_);
    load(c->haar, haar_path_);
    load(c->alt2, alt2_path_);
    return c;
}

void CascadeFaces::release(std::unique_ptr<Cascades> c)
{
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(c));
}

std::vector<Box> CascadeFaces::find(const cv::Mat& bgr)
{
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(gray, gray);
    const int smallest = std::max(20, std::min(gray.cols, gray.rows) / 20);
    std::unique_ptr<Cascades> c = acquire();
    std::vector<cv::Rect> found;
    c->lbp.detectMultiScale(gray, found, 1.1, 3, 0, cv::Size(smallest, smallest));
    if (found.empty()) {
        c->haar.detectMultiScale(gray, found, 1.1, 4, 0, cv::Size(smallest, smallest));
    }
    std::vector<Box> faces;
    for (const cv::Rect& f : found) {
        if (confirmed(c->alt2, gray, f, smallest)) {
            faces.emplace_back(f);
        }
    }
    release(std::move(c));
    return faces;
}

} // namespace tools::tracking
