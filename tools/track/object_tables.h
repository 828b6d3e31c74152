// The tables of a several-object track run, as they are written and told: each object's name,
// its files, its keyframes and what the tracking said of its frames; and the summary's lines.
#pragma once

#include <string>
#include <vector>

#include "tools/tables/table.h"
#include "tools/track/engine.h"
#include "tools/track/keyframes.h"
#include "tools/track/people.h"
#include "tools/track/summary.h"

namespace tools::tracking {

struct ObjectTable {
    std::string name;   // "" for the unnamed object, the key's name, or a person's number
    std::string output; // its region file
    std::string review; // its review file, "" for none
    std::vector<Keyframe> keyframes;
    EngineResult result;
    Table table;
    Summary summary;   // output, flags file
    std::string story; // with --faces: how the person's track came together (may be empty)
};

// A person of --faces left without a table: seen on too few frames.
struct Untrusted {
    int first = 0, last = 0, faces = 0;
};

struct ObjectsSummary {
    std::string input;
    cv::Size picture, tracker;
    int first = 0, last = 0;
    bool faces = false;
    int scanned = 0, scans_with_faces = 0, detect_every = 0, least_faces = 0;
    std::string base;
    std::vector<Untrusted> untrusted;
    std::vector<std::string> left_alone; // an earlier run's numbered files not written now
};

// "returns at frame 180 (looks alike: 0.12, alike up to 0.35)" lines of a person, and how a
// person first seen after another had gone differs: the names are the tables' file names.
std::string person_story(const Person& person, const std::vector<std::string>& outputs,
                         double same_looks);

std::string objects_summary_text(const ObjectsSummary& s, const std::vector<ObjectTable>& tables);

} // namespace tools::tracking
