// The recovery pairs that keep an editor's unsaved changes: a region file and its sidecar
// (sidecar.h), beside the table ("t.recovered.dat", then "t.recovered-2.dat", ...) or, when the
// table's folder cannot take them, in the private folder, where a table is told from another of
// the same name by a checksum of its whole path ("t-<16 hex digits>.recovered.dat" for
// /home/u/a/t.dat). Each editor writes a pair of its own, claimed when first written: no two
// editors ever write one name, and none is written over another.
#pragma once

#include <string>
#include <vector>

#include "tools/edit/state.h"

namespace tools::edit {

// "TABLE.recovered.dat" for "TABLE.dat" ("TABLE.recovered" without an extension), and for
// k >= 2 "TABLE.recovered-k.dat": the names beside the table.
std::string recovery_path(const std::string& table_path, int k = 1);

// Where recoveries go when the table's folder cannot take them: $XDG_STATE_HOME/vlptv (or
// ~/.local/state/vlptv), made private (0700) when missing.
std::string private_recovery_folder();

// The recovery files of this table that exist now, beside it and then in the private folder,
// each in the order of its number (whatever numbers are missing between them).
std::vector<std::string> recovery_files(const std::string& table_path);

// Writes the state to a new recovery pair of the table under the first free name, beside it or
// in the private folder, and returns its path. Failure, in words, when it cannot be written
// there; nothing of it is left then.
std::string write_new_recovery(const EditState& state, const std::string& table_path,
                               bool in_private_folder);

// Writes the state again to this editor's recovery pair at path.
void write_recovery(const EditState& state, const std::string& path);

// Removes a recovery pair this editor wrote.
void remove_recovery(const std::string& path);

} // namespace tools::edit
