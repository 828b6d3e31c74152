/*
 * Builds and maintains EditObject records. The constructor derives from one table path the page
 * name, the followed save path, the disk stamp and the recovery files already present.
 * recover_object keeps the object's own recovery pair in step with its unsaved changes, falling
 * back from beside the table to the private folder. create_object checks a new name, refuses one
 * used by an open object or by a file or keyframe file on disk, then takes the lock and writes an
 * empty table. same_table compares by device and inode when both files exist, else by followed
 * paths.
 */
#include "tools/edit/objects.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tools/common/failure.h"
#include "tools/edit/body.h"
#include "tools/edit/sidecar.h"

namespace tools::edit {
namespace {

namespace fs = std::filesystem;

bool name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Whether anything is at path, a dangling link included.
bool taken(const std::string& path)
{
    struct stat s {};
    return lstat(path.c_str(), &s) == 0;
}

} // namespace

// name reads path before table_path moves it, and save_path, on_disk and recoveries_found read
// members set earlier; this holds because EditObject declares name, table_path and save_path in
// that order ahead of the others.
EditObject::EditObject(std::string path, EditState loaded)
    : name(fs::path(path).filename().string()), table_path(std::move(path)),
      save_path(followed_path(table_path)), state(std::move(loaded)),
      on_disk(disk_stamp(save_path)), recoveries_found(recovery_files(table_path))
{
}

std::string recover_object(EditObject& o)
{
    if (!o.state.unsaved()) {
        // Undone back to what is saved: an earlier recovery of this editor holds nothing more.
        if (!o.own_recovery.empty()) {
            remove_recovery(o.own_recovery);
            o.own_recovery.clear();
            // -1 marks that no recovery of this object is written.
            o.recovered_version = -1;
        }
        return "";
    }
    std::string problem;
    try {
        // The first write takes a new free name beside the table; later writes reuse the same
        // path.
        if (o.own_recovery.empty()) {
            o.own_recovery = write_new_recovery(o.state, o.table_path, false);
        } else {
            write_recovery(o.state, o.own_recovery);
        }
        o.recovered_version = o.state.version();
        return o.own_recovery;
    } catch (const Failure& e) {
        // Kept so the final Failure can name both places tried.
        problem = (o.own_recovery.empty() ? "beside it: " : "in " + o.own_recovery + ": ") +
                  std::string(e.what());
    }
    // The table's folder cannot take it (full, read-only now): the private folder.
    try {
        // Here a new pair in the private folder replaces own_recovery, even when it already named
        // a pair.
        o.own_recovery = write_new_recovery(o.state, o.table_path, true);
    } catch (const Failure& e) {
        o.own_recovery.clear();
        throw Failure("no recovery file could be written (" + problem + "; in the private folder " +
                      private_recovery_folder() + ": " + e.what() + ")");
    }
    o.recovered_version = o.state.version();
    return o.own_recovery;
}

bool same_table(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    // stat follows links, so two links to one file compare equal; if either file is missing, the
    // paths are compared once made absolute, followed and normalized.
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    std::error_code error;
    const fs::path fa = fs::weakly_canonical(fs::absolute(followed_path(a)), error);
    const fs::path fb = fs::weakly_canonical(fs::absolute(followed_path(b)), error);
    return fa == fb;
}

std::unique_ptr<EditObject> create_object(const std::string& first_table, const std::string& name,
                                          const EditObjects& objects, int frames)
{
    // Neither '/' nor '.' is allowed, so the table can only be NAME.dat in first_table's folder;
    // e.g. "plate_2" passes, "a.b" and "../x" are refused.
    if (name.empty() || name.size() > object_name_limit ||
        !std::all_of(name.begin(), name.end(), name_char)) {
        throw BadRequest("an object's name is 1 to " + std::to_string(object_name_limit) +
                         " letters, digits, _ or - (it names its table, NAME.dat, beside " +
                         fs::path(first_table).filename().string() + ")");
    }
    const std::string path = (fs::path(first_table).parent_path() / (name + ".dat")).string();
    const auto refused = [&](const std::string& why) {
        return NameTaken(path + " " + why +
                         ": a new object never replaces a file; give another "
                         "name");
    };
    for (const auto& o : objects) {
        // Compares file names as well as identity, so an open object plate.dat from another folder
        // also refuses "plate".
        if (o->name == name + ".dat" || same_table(o->table_path, path)) {
            throw refused("is the table of an object already open here");
        }
    }
    // lstat is used, so a dangling link counts as taken.
    if (taken(path)) {
        throw refused("exists");
    }
    if (taken(sidecar_path(path))) {
        throw refused("has a keyframe file (" + sidecar_path(path) + ")");
    }
    // Taken before the write: if it throws, no file has been made.
    auto lock = std::make_unique<TableLock>(path, "vlptv edit");
    Table empty(REGION_TABLE_SIZE, REGION{});
    // A false return is reported as taken, like the check above, since the file can appear after
    // it.
    if (!write_whole_file(path, encode_table(empty), true)) {
        throw refused("exists");
    }
    auto object = std::make_unique<EditObject>(path, EditState(std::move(empty), frames));
    object->lock = std::move(lock);
    // The editor wrote this table itself.
    object->saved_once = true;
    return object;
}

} // namespace tools::edit
