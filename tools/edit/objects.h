// The objects vlptv edit works on: one region table each (a person, a plate, a driver), with
// everything the editor keeps for it: its state, the file on disk as loaded or last saved, its
// recovery pair, and the lock of a table made from the page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/common/failure.h"
#include "tools/common/table_lock.h"
#include "tools/edit/files.h"
#include "tools/edit/recovery.h"
#include "tools/edit/state.h"

namespace tools::edit {

struct EditObject {
    // The table at table_path (or the file its link leads to) is taken as the one state was
    // loaded from.
    EditObject(std::string table_path, EditState state);

    std::string name;       // the table's file name, for the page ("plate.dat")
    std::string table_path; // as given
    std::string save_path;  // table_path, or the file its link leads to
    EditState state;
    DiskStamp on_disk; // the table as loaded or last saved
    bool saved_once = false;
    std::string own_recovery; // this editor's recovery pair, once written
    long long recovered_version = -1;
    std::vector<std::string> recoveries_found; // on starting
    std::unique_ptr<TableLock> lock;           // held here for a table made from the page
};

using EditObjects = std::vector<std::unique_ptr<EditObject>>;

// Writes the object's unsaved changes to its recovery pair (beside the table, or in the private
// folder when the table's folder cannot take them; never over another file) and returns its
// path; empty when there is nothing unsaved (an earlier pair of this editor is removed then).
// Failure when neither place can take them: they are still in the state.
std::string recover_object(EditObject& object);

// A new object refused because its table's name is taken (a file, or an object open here).
struct NameTaken : Failure {
    using Failure::Failure;
};

// The most objects one editor holds.
inline constexpr size_t max_objects = 64;
// Longest name of a new object.
inline constexpr size_t object_name_limit = 64;

// A new object's table NAME.dat beside first_table, made now as an empty table (written whole,
// never over a file), locked for this editor, counted as written by it. BadRequest for a name
// outside [A-Za-z0-9_-] or longer than object_name_limit; NameTaken when NAME.dat or its
// keyframe file exists (a dangling link too) or an object open here has that table; Failure
// with the reason when another program holds its lock or it cannot be written.
std::unique_ptr<EditObject> create_object(const std::string& first_table, const std::string& name,
                                          const EditObjects& objects, int frames);

// Whether two table paths name one file (the same device and inode through any links; for
// files that do not exist yet, the same place once links are followed).
bool same_table(const std::string& a, const std::string& b);

} // namespace tools::edit
