#include "tools/common/replace_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "tools/common/failure.h"
#include "tools/common/numbered_files.h"
#include "tools/common/publish.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

std::string reason() { return std::strerror(errno); }

// An old file of the set while the new one goes in: linked into the folder aside (and still at
// its name until a new file replaces it), or moved there.
struct Aside {
    fs::path name;
    bool linked;
};

class Replacement {
  public:
    Replacement(fs::path from, fs::path folder, fs::path aside)
        : from_(std::move(from)), folder_(std::move(folder)), aside_(std::move(aside))
    {
    }

    // Sets the old file at name aside; false, with the reason in errno, when it can be neither
    // linked nor moved.
    bool set_aside(const fs::path& name, bool may_link)
    {
        const fs::path old = folder_ / name;
        if (may_link && link(old.c_str(), (aside_ / name).c_str()) == 0) {
            set_aside_.push_back({name, true});
            return true;
        }
        if (rename(old.c_str(), (aside_ / name).c_str()) == 0) {
            set_aside_.push_back({name, false});
            return true;
        }
        return false;
    }

    bool put_in_place(const fs::path& name)
    {
        if (rename((from_ / name).c_str(), (folder_ / name).c_str()) != 0) {
            return false;
        }
        placed_.insert(name);
        return true;
    }

    // Undoes everything: the new files placed go back into from, the old ones back to their
    // names. The names of the old files that could not be put back (they stay aside).
    std::vector<std::string> undo()
    {
        std::vector<std::string> stuck;
        std::set<fs::path> restored;
        for (const Aside& a : set_aside_) {
            const fs::path old = folder_ / a.name;
            bool back = false;
            if (placed_.count(a.name) != 0) {
                back = rename((aside_ / a.name).c_str(), old.c_str()) == 0; // over the new file
            } else if (a.linked) {
                back = unlink((aside_ / a.name).c_str()) == 0 || errno == ENOENT;
            } else {
                back = !publish(aside_ / a.name, old, false);
            }
            if (back) {
                restored.insert(a.name);
            } else {
                stuck.push_back(a.name.string());
            }
        }
        for (const fs::path& name : placed_) {
            if (restored.count(name) == 0 && !had_old(name)) {
                // A new name the old set did not have: the new file goes back with the others.
                if (rename((folder_ / name).c_str(), (from_ / name).c_str()) != 0) {
                    unlink((folder_ / name).c_str());
                }
            }
        }
        return stuck;
    }

  private:
    bool had_old(const fs::path& name) const
    {
        for (const Aside& a : set_aside_) {
            if (a.name == name) {
                return true;
            }
        }
        return false;
    }

    fs::path from_, folder_, aside_;
    std::vector<Aside> set_aside_;
    std::set<fs::path> placed_;
};

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names) {
        text += (text.empty() ? "" : ", ") + n;
    }
    return text;
}

} // namespace

std::string replace_set(const fs::path& from, const std::vector<fs::path>& names,
                        const fs::path& pattern)
{
    const fs::path folder = pattern.parent_path();
    const fs::path aside = from.string() + "-old"; // not a temporary name: never a leftover
    const std::string failed = "cannot write " + pattern.string() + ": ";
    if (mkdir(aside.c_str(), 0700) != 0) {
        throw Failure(failed + "cannot make " + aside.string() + " (" + reason() + ")");
    }
    Replacement replacement(from, folder, aside);
    std::string why;
    for (const fs::path& name : names) {
        struct stat old {};
        if (lstat((folder / name).c_str(), &old) == 0 && !replacement.set_aside(name, true)) {
            why = (folder / name).string() + " cannot be replaced (" + reason() + ")";
            break;
        }
    }
    if (why.empty()) {
        const std::set<fs::path> written(names.begin(), names.end());
        for (const fs::path& old : numbered_files(pattern)) {
            if (written.count(old.filename()) == 0 &&
                !replacement.set_aside(old.filename(), false)) {
                why = old.string() + " of the old set cannot be removed (" + reason() + ")";
                break;
            }
        }
    }
    for (size_t i = 0; why.empty() && i < names.size(); i++) {
        if (!replacement.put_in_place(names[i])) {
            why = "the new " + (folder / names[i]).string() + " cannot be put in place (" +
                  reason() + ")";
        }
    }
    if (why.empty()) {
        std::error_code error;
        fs::remove_all(aside, error);
        return error ? "wrote " + pattern.string() + ", but files of the old set remain in " +
                           aside.string() + " (" + error.message() + ")"
                     : "";
    }
    const std::vector<std::string> stuck = replacement.undo();
    if (stuck.empty()) {
        rmdir(aside.c_str());
        throw Failure(failed + why + "; nothing is replaced: the old set is as it was");
    }
    const fs::path kept = publish_beside(aside, pattern, true);
    throw Failure(failed + why + "; the old set could not all be put back: " + joined(stuck) +
                  " are kept in the folder " + (kept.empty() ? aside : kept).string());
}

} // namespace tools
