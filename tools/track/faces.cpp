/*
 * Merges the faces of up to two detectors and learns how a detector's box relates to the head a
 * user draws. find_all asks the first detector, lets union_of_faces add the second's
 * non-overlapping faces, and sorts largest first. learn adds each accepted pair's offsets and
 * scales to running sums under mutex_, relation averages those sums (or gives the defaults before
 * any pair), and to_user applies that average to a detected box.
 */
#include "tools/track/faces.h"

#include <algorithm>

namespace tools::tracking {

std::vector<Box> union_of_faces(const std::vector<Box>& first, const std::vector<Box>& second)
{
    std::vector<Box> all = first;
    for (const Box& s : second) {
        const bool known = std::any_of(first.begin(), first.end(), [&](const Box& f) {
            const double common = (f & s).area();
            // The half-inside test catches a small box inside a large one that IoU alone misses: a
            // 10x10 box within a 40x40 one has IoU 100/1600 = 0.0625 but shares all of its own
            // area.
            return iou(f, s) >= 0.3 || common > 0.5 * f.area() || common > 0.5 * s.area();
        });
        if (!known) {
            all.push_back(s);
        }
    }
    return all;
}

FaceFinder::FaceFinder(const std::string& model, const std::string& cascade_dir)
    : FaceFinder(std::make_unique<BlazeFace>(model), std::make_unique<CascadeFaces>(cascade_dir))
{
}

FaceFinder::FaceFinder(std::unique_ptr<FaceDetector> first, std::unique_ptr<FaceDetector> second)
    : first_(std::move(first)), second_(std::move(second))
{
}

FaceFinder::~FaceFinder() = default;

std::vector<Box> FaceFinder::find_all(const cv::Mat& bgr)
{
    std::vector<Box> faces = first_->find(bgr);
    if (second_) {
        faces = union_of_faces(faces, second_->find(bgr));
    }
    // A stable sort keeps the first detector's faces ahead of the second's when their areas are
    // equal.
    std::stable_sort(faces.begin(), faces.end(),
                     [](const Box& a, const Box& b) { return a.area() > b.area(); });
    return faces;
}

FaceFinder::Relation FaceFinder::relation() const
{
    std::lock_guard lock(mutex_);
    if (pairs_ == 0) {
        return Relation{};
    }
    // Each field is the mean over all pairs learnt so far; with no pairs the defaults of Relation
    // apply.
    return Relation{sum_.dx / pairs_, sum_.dy / pairs_, sum_.sw / pairs_, sum_.sh / pairs_};
}

Box FaceFinder::to_user(const Box& d) const
{
    const Relation r = relation();
    const double cx = d.x + d.width / 2 + r.dx * d.width;
    const double cy = d.y + d.height / 2 + r.dy * d.height;
    const double w = d.width * r.sw, h = d.height * r.sh;
    return Box(cx - w / 2, cy - h / 2, w, h);
}

void FaceFinder::learn(const Box& d, const Box& u)
{
    if ((d & u).area() <= 0 || d.width <= 0 || d.height <= 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    // The offset is measured in detector widths: a detector box 100 wide centred at x 50 and a
    // user box centred at x 40 add -0.1.
    sum_.dx += ((u.x + u.width / 2) - (d.x + d.width / 2)) / d.width;
    sum_.dy += ((u.y + u.height / 2) - (d.y + d.height / 2)) / d.height;
    sum_.sw += u.width / d.width;
    sum_.sh += u.height / d.height;
    pairs_++;
}

} // namespace tools::tracking
