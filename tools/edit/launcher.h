// The file the browser is started on: a page that sends it on to the editor's address with its
// token. The browser's command line shows only the file's path, never the token (any user of the
// machine can read another's command lines); the file is readable by this user alone, in a
// folder only this user can enter, as notebook servers do it.
#pragma once

#include <string>

namespace tools::edit {

class Launcher {
  public:
    // Writes the page for url (http://127.0.0.1:PORT/?token=HEX) in a new private folder in
    // $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp. Failure when it cannot.
    explicit Launcher(const std::string& url);
    // Removes the file and its folder.
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    const std::string& path() const { return file_; }
    // file:///... for the browser.
    std::string address() const { return "file://" + file_; }

  private:
    std::string folder_, file_;
};

} // namespace tools::edit
