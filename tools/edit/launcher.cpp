/*
 * Writes a small HTML page that sends the browser on to the editor's address, in a fresh folder
 * made by mkdtemp under the first usable temporary root, and removes both on destruction. The
 * address is checked against a narrow set of characters before it is placed in the page's
 * attributes, and the file is created exclusively with mode 0600. The constructor either leaves a
 * complete page or cleans up and throws Failure.
 */
#include "tools/edit/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/common/failure.h"

namespace tools::edit {
namespace {

// The first of the usual places for a user's temporary files that is a folder.
std::string temporary_root()
{
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        struct stat st {};
        // Only an absolute path that stat shows to be a directory counts; a relative, missing or
        // non-folder value falls through to the next name, then to /tmp.
        if (value != nullptr && value[0] == '/' && stat(value, &st) == 0 && S_ISDIR(st.st_mode)) {
            return value;
        }
    }
    return "/tmp";
}

// The address goes into the page as it is: only the characters an address of this server has.
std::string checked(const std::string& url)
{
    const bool plain = std::all_of(url.begin(), url.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(":/.?=_-", c) != nullptr;
    });
    if (!plain || url.rfind("http://", 0) != 0) {
        throw Failure("not an address the editor's page can be opened at: " + url);
    }
    return url;
}

} // namespace

Launcher::Launcher(const std::string& url)
{
    const std::string address = checked(url);
    std::string pattern = temporary_root() + "/vlptv-edit-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable NUL-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) { // made 0700
        throw Failure("cannot make a private folder for the page's launcher in " +
                      temporary_root() + ": " + std::strerror(errno));
    }
    folder_ = name.data();
    file_ = folder_ + "/open.html";
    const std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
                             "<meta http-equiv=\"refresh\" content=\"0;url=" +
                             address +
                             "\">\n"
                             "<title>vlptv edit</title></head>\n"
                             "<body><p><a href=\"" +
                             address + "\">Open the editor</a></p></body></html>\n";
    // O_EXCL and O_NOFOLLOW make open fail rather than reuse or follow anything already at that
    // name.
    const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool written =
        fd >= 0 && write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    // Saved before close, which can change errno, so the message reports the failure of open or
    // write.
    const int error = errno;
    if (fd >= 0) {
        close(fd);
    }
    if (!written) {
        unlink(file_.c_str());
        rmdir(folder_.c_str());
        throw Failure("cannot write the page's launcher " + file_ + ": " + std::strerror(error));
    }
}

Launcher::~Launcher()
{
    unlink(file_.c_str());
    rmdir(folder_.c_str());
}

} // namespace tools::edit
