// vlptv track with several objects, one region file each: every person's head with --faces
// (OUTPUT-1.dat, OUTPUT-2.dat, ... in the order they are first seen), and every object keyed by
// --key NAME:N:X,Y,W,H (OUTPUT-NAME.dat); keys without a name stay the one object of OUTPUT.dat.
#pragma once

#include <string>
#include <vector>

#include "tools/track/request.h"
#include "tools/track/source.h"

namespace tools {

// Whether the request writes a table per object: --faces, or a --key with a name.
bool several_objects(const TrackRequest& request);

// The file of object `name` for an output (a table or a review): the output itself for the
// unnamed object, else its stem, '-', the name and its extension: ("out.dat", "a") ->
// "out-a.dat", ("sheet.png", "2") -> "sheet-2.png".
std::string object_output(const std::string& output, const std::string& name);

// The files a run knows before its work it will write: the table (and, with reviews, the
// review) of every object keyed, named or not.
std::vector<std::string> keyed_outputs(const TrackRequest& request, bool reviews = true);
// The numbered files of an earlier --faces run beside an output: OUT-<number>.EXT for the
// output OUT.EXT, in number order; with `above`, only those numbered higher.
std::vector<std::string> numbered_outputs(const std::string& output, int above = 0);

// Runs a request that writes several tables (several_objects), as track() does one: tracks,
// writes every table (and its flags file and review) whole or not at all, prints the summary.
// Failure for bad input with nothing written, and when no table is to be written (no face
// found, or every face found on too few frames to trust).
void track_objects(const TrackRequest& request, tracking::FrameSource& source);

} // namespace tools
