/*
 * Tracks several objects over a single reading of the video. Each keyed name gets its own table
 * and output file; with --faces, so does each person followed with enough faces. The file name is
 * the main output's name with "-NAME" before the extension. Every object draws on one FrameStore
 * filled by one StoreFeeder. With --faces, track_people follows the seeded objects and also finds
 * new people; otherwise run_engine runs once per object. Every table and review is written to its
 * OutputFile's temporary before all of them are committed together; after that come the flags
 * files, the list of older numbered files that were left alone, and the combined summary.
 */
#include "tools/track/track_objects.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "tools/common/failure.h"
#include "tools/common/files.h"
#include "tools/common/messages.h"
#include "tools/common/output_file.h"
#include "tools/common/progress.h"
#include "tools/tables/load.h"
#include "tools/track/entries.h"
#include "tools/track/faces.h"
#include "tools/track/flags_file.h"
#include "tools/track/object_tables.h"
#include "tools/track/reading.h"
#include "tools/track/review.h"

namespace tools {

namespace fs = std::filesystem;
using namespace tracking;

bool several_objects(const TrackRequest& request)
{
    // Any --faces, or any key that carries a name, means this path is taken instead of the
    // single-object one.
    return request.faces || std::any_of(request.keys.begin(), request.keys.end(),
                                        [](const TrackKey& k) { return !k.name.empty(); });
}

std::string object_output(const std::string& output, const std::string& name)
{
    // An empty name keeps the main output; "out/clip.dat" with "alice" becomes
    // "out/clip-alice.dat".
    if (name.empty()) {
        return output;
    }
    const fs::path path(output);
    return (path.parent_path() / (path.stem().string() + "-" + name + path.extension().string()))
        .string();
}

namespace {

// The names of the keyed objects in the order first given: the unnamed one first when it has
// keys (--key without a name, or --keys-from).
std::vector<std::string> keyed_names(const TrackRequest& request)
{
    std::vector<std::string> names;
    // Keys from --keys-from are always unnamed, so they alone are enough to put the unnamed object
    // first.
    const bool unnamed =
        !request.keys_from.empty() || std::any_of(request.keys.begin(), request.keys.end(),
                                                  [](const TrackKey& k) { return k.name.empty(); });
    if (unnamed) {
        names.emplace_back();
    }
    for (const TrackKey& k : request.keys) {
        // Each name is kept once, at the position where it first appears.
        if (!k.name.empty() && std::find(names.begin(), names.end(), k.name) == names.end()) {
            names.push_back(k.name);
        }
    }
    return names;
}

// The request as it would be for the object `name` alone.
TrackRequest one_object(const TrackRequest& request, const std::string& name)
{
    // The copy keeps only the keys of this name. --keys-from feeds only the unnamed object, so it
    // is cleared for named ones.
    TrackRequest one = request;
    one.keys.clear();
    for (const TrackKey& k : request.keys) {
        if (k.name == name) {
            one.keys.push_back(k);
        }
    }
    if (!name.empty()) {
        one.keys_from.clear();
    }
    return one;
}

// Why a --faces run writes nothing: no face at all, or each person's face on too few frames.
std::string no_table_text(const TrackRequest& request, const TrackedFrames& range,
                          int scans_with_faces, const std::vector<Untrusted>& untrusted,
                          int least_faces)
{
    const std::string frames = std::to_string(range.first) + "-" + std::to_string(range.last);
    // No scan showing a face at all is one failure; faces that were seen too seldom to trust are
    // the other.
    if (scans_with_faces == 0) {
        return "no face found in frames " + frames + " of " + request.input + ": nothing written";
    }
    std::string where;
    for (const Untrusted& u : untrusted) {
        where += (where.empty() ? "" : ", ") + std::to_string(u.first) +
                 (u.last > u.first ? "-" + std::to_string(u.last) : "");
    }
    return "faces found in frames " + frames + " of " + request.input + " (on frames " + where +
           "), but each on fewer than " + std::to_string(least_faces) +
           " of the frames looked at, too few to trust: nothing written (give --key "
           "NAME:N:X,Y,W,H on a face to track it)";
}

} // namespace

std::vector<std::string> keyed_outputs(const TrackRequest& request, bool reviews)
{
    std::vector<std::string> files;
    for (const std::string& name : keyed_names(request)) {
        files.push_back(object_output(request.output, name));
        if (reviews && !request.review.empty()) {
            files.push_back(object_output(request.review, name));
        }
    }
    return files;
}

std::vector<std::string> numbered_outputs(const std::string& output, int above)
{
    const fs::path path(output);
    // An output without a folder is looked for in the current directory.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const std::string stem = path.stem().string() + "-", ext = path.extension().string();
    std::vector<std::pair<long long, std::string>> found;
    std::error_code error;
    // This overload takes an error_code, so an unreadable folder yields an empty list instead of
    // an exception.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The name must be longer than stem plus extension, begin with "STEM-" and end with the
        // extension: with output "clip.dat", "clip-3.dat" leaves "3".
        if (name.size() <= stem.size() + ext.size() || name.rfind(stem, 0) != 0 ||
            name.compare(name.size() - ext.size(), ext.size(), ext) != 0) {
            continue;
        }
        const std::string number = name.substr(stem.size(), name.size() - stem.size() - ext.size());
        // At most 9 digits with no leading zero, so stoll cannot overflow and names such as
        // "clip-007.dat" are skipped.
        if (number.empty() || number.size() > 9 || number[0] == '0' ||
            !std::all_of(number.begin(), number.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const long long n = std::stoll(number);
        // above is how many numbered tables this run wrote. Because new people are numbered 1, 2,
        // ... in turn, anything above it was not written now.
        if (n > above) {
            found.emplace_back(n, object_output(output, number));
        }
    }
    // Sorting on the number puts 10 after 9 instead of following the order of file names.
    std::sort(found.begin(), found.end());
    std::vector<std::string> files;
    for (auto& [n, file] : found) {
        files.push_back(file);
    }
    return files;
}

void track_objects(const TrackRequest& request, FrameSource& source)
{
    const TrackInputs in = read_track_inputs(request, source);
    const Table& base = in.base;
    const std::optional<Table>& keys_table = in.keys_table;
    const SourceFacts& video = in.video;
    const TrackedFrames range = in.range;
    const cv::Size picture = video.picture;
    std::vector<ObjectTable> tables;
    for (const std::string& name : keyed_names(request)) {
        ObjectTable t;
        t.name = name;
        t.keyframes =
            collect_keyframes(one_object(request, name), keys_table ? &*keys_table : nullptr,
                              picture, video.frames, range.first, range.last);
        // Every keyed object must have a keyframe in the range; missing keyframes for any one of
        // them stop the whole run before tracking begins.
        if (t.keyframes.empty()) {
            throw Failure("no keyframes of " + (name.empty() ? "the unnamed object" : name) +
                          " in frames " + std::to_string(range.first) + "-" +
                          std::to_string(range.last));
        }
        tables.push_back(std::move(t));
    }
    std::unique_ptr<FaceFinder> finder;
    if (request.faces) {
        finder = std::make_unique<FaceFinder>(
            request.face_model.empty() ? std::string(default_face_model) : request.face_model);
    }
    const cv::Size tracker = tracker_size_for(picture);
    FrameStore store(picture, tracker, range.first, range.last);
    StoreFeeder reader(source, store, request.input, video.frames);
    // length counts the frames first-last inclusive, and progress is measured in it.
    const int length = range.last - range.first + 1;
    Progress progress(length);
    ObjectsSummary said;
    said.input = request.input;
    said.picture = picture;
    said.tracker = tracker;
    said.first = range.first;
    said.last = range.last;
    said.faces = request.faces;
    said.base = request.base;
    try {
        // Both branches report progress through this one callback, with done/total scaled to
        // frames as in track.
        const auto report = [&](int done, int total) {
            progress.update(
                static_cast<int>(static_cast<long long>(done) * length / std::max(1, total)));
        };
        if (request.faces) {
            std::vector<Seed> seeds;
            for (const ObjectTable& t : tables) {
                // A seed's index is its table's index, and Person::seed below refers back to it.
                seeds.push_back(Seed{t.name, anchors_of(t.keyframes)});
            }
            const PeopleRules rules;
            PeopleResult people = track_people(store, *finder, seeds, rules, 0, report);
            said.scanned = people.scanned;
            said.scans_with_faces = people.scans_with_faces;
            said.detect_every = rules.detect_every;
            said.least_faces = rules.least_faces;
            std::vector<std::string> names;
            int number = 0;
            for (const Person& p : people.people) {
                // Seeded people take their object's name, new people with enough faces are
                // numbered from 1, and the rest are named "?".
                names.push_back(p.seed >= 0  ? tables[static_cast<size_t>(p.seed)].name
                                : p.enough() ? std::to_string(++number)
                                             : std::string("?"));
            }
            // The file names are worked out for every person, "?" included, so that person_story
            // can name the files.
            std::vector<std::string> outputs;
            for (const std::string& n : names) {
                outputs.push_back(object_output(request.output, n));
            }
            for (size_t i = 0; i < people.people.size(); i++) {
                Person& p = people.people[i];
                // People with too few faces get no table, only a line in the summary.
                if (!p.enough()) {
                    said.untrusted.push_back(Untrusted{p.first_seen, p.last_seen, p.faces});
                    continue;
                }
                // A new person gets a table appended at the end, which is why tables.back() is the
                // right one just after.
                if (p.seed < 0) {
                    ObjectTable t;
                    t.name = names[i];
                    tables.push_back(std::move(t));
                }
                ObjectTable& t = p.seed >= 0 ? tables[static_cast<size_t>(p.seed)] : tables.back();
                t.result = std::move(p.track);
                t.story = person_story(p, outputs, rules.same_looks);
            }
            // Tables are empty only when there were no keyed objects and no person could be
            // trusted.
            if (tables.empty()) {
                throw Failure(no_table_text(request, range, people.scans_with_faces, said.untrusted,
                                            rules.least_faces));
            }
        } else {
            // The objects are tracked one after another, each of them reading the same shared
            // store.
            for (ObjectTable& t : tables) {
                t.result = run_engine(store, anchors_of(t.keyframes), EngineOptions{}, report);
            }
        }
    } catch (...) {
        // The progress line is ended before the failure propagates; no file has been committed at
        // this point.
        progress.finish();
        throw;
    }
    // The feeder is joined only after all tracking is done, so every frame read into the store was
    // available to each object.
    reader.join();
    progress.update(length);
    progress.finish();

    const REGION defaults{0,
                          0,
                          0,
                          0,
                          static_cast<int16_t>(request.cell),
                          static_cast<int16_t>(request.blur_level),
                          REGION_ENABLE | request.effects};
    const Existing existing = request.overwrite ? Existing::replace : Existing::fail;
    std::vector<std::unique_ptr<OutputFile>> files;
    // The flags that judge the written boxes are added to each table before its review is made, so
    // the review shows them.
    for (ObjectTable& t : tables) {
        t.output = object_output(request.output, t.name);
        t.table = build_table(t.result, range.first, t.keyframes, defaults, request.margin, picture,
                              base);
        flag_large_boxes(t.result, range.first, t.table, picture);
        flag_outgrown_boxes(t.result, range.first, t.table, picture);
        files.push_back(std::make_unique<OutputFile>(t.output, existing));
        write_file(files.back()->temp(), encode_table(t.table), t.output);
        if (!request.review.empty()) {
            t.review = object_output(request.review, t.name);
            files.push_back(std::make_unique<OutputFile>(t.review, existing));
            write_review(files.back()->temp().string(), t.review, store, t.result, t.table,
                         video.rate,
                         [&](const std::string& path, const std::string& name, cv::Size size,
                             double rate) { return source.open_video(path, name, size, rate); });
        }
    }
    std::vector<OutputFile*> outputs;
    for (const auto& f : files) {
        outputs.push_back(f.get());
    }
    // One commit covers all the tables and reviews; before it, they exist only as temporaries.
    commit_all(outputs);
    int numbered = 0;
    for (ObjectTable& t : tables) {
        t.summary.output = t.output;
        // Names beginning with a digit are counted; this gives numbered_outputs the highest number
        // written in this run.
        numbered += !t.name.empty() && t.name[0] >= '0' && t.name[0] <= '9' ? 1 : 0;
        // The flags files are written after the commit, one per object, next to each table.
        write_flags_file(t.summary, runs_to_look_at(t.result, range.first, t.table, picture),
                         request.overwrite);
    }
    if (request.faces) {
        // Numbered files above those written now come from other runs; they were not touched, and
        // the summary names them.
        said.left_alone = numbered_outputs(request.output, numbered);
        if (!request.review.empty()) {
            for (const std::string& f : numbered_outputs(request.review, numbered)) {
                said.left_alone.push_back(f);
            }
        }
    }
    std::fputs(objects_summary_text(said, tables).c_str(), stdout);
}

} // namespace tools
