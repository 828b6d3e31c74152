// The editor's server as a plain function of its requests: method, target, headers and body in,
// status, headers and body out, with no socket in between (server.h puts it on one). Every
// request is admitted first (admission.h: host, token, cookie, origin, target), then goes to
// its route (routes.cpp: one table of method and path), then:
//
// - changes come only by POST with a JSON body of at most 16 KiB, parsed strictly (body.h),
//   their values inside the filter's ranges (tools/tables/limits.h), and carry the version of
//   the state they were made on: a stale one is refused (409);
// - no request names a file: the paths are a fixed set, the video and the table are the ones
//   given on the command line, and a render's output is a plain file name in the video's
//   folder;
// - a save writes the table only while the file on disk is still the one this editor loaded
//   or last saved (409 otherwise): nothing written by another program is overwritten;
// - no CORS headers are ever sent, and responses say not to be cached, framed or sniffed.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/edit/admission.h"
#include "tools/edit/exchange.h"
#include "tools/edit/files.h"
#include "tools/edit/jobs.h"
#include "tools/edit/media.h"
#include "tools/edit/state.h"

namespace tools::edit {

// One of the filter's controls as the page shows it.
struct Control {
    std::string label_ja, label_en;
    int min = 0, max = 0, fallback = 0;
};
struct Controls {
    std::vector<Control> tracks; // x, y, width, height, cell, blur passes
    std::vector<Control> checks; // enabled, mosaic, blur, black, invert (bits 0..4 of flags)
};

class EditHandler {
  public:
    // The table on disk at session.table_path (or the file its link leads to) is taken as the
    // one state was loaded from.
    EditHandler(Session session, EditState state, Media& media, Controls controls);
    ~EditHandler(); // stops a running job and waits for it
    EditHandler(const EditHandler&) = delete;
    EditHandler& operator=(const EditHandler&) = delete;

    // Any thread, several at once.
    Response handle(const Request& request);

    // Writes unsaved changes to this editor's recovery pair (beside the table, or in the
    // private folder when the table's folder cannot take it; never over another file) and
    // returns its path; empty when there is nothing unsaved. Failure when neither place can
    // take them: they are still here.
    std::string recover();
    // recover() when the state changed since the last autosave; the path written, or empty.
    // Never writes the table.
    std::string autosave();
    bool unsaved() const;
    // Whether the table at its path was written by this editor (a save was confirmed).
    bool saved_once() const;
    // Stops a running job and waits for it.
    void stop_job();
    // Something the page shows among the video's warnings (damage found on opening).
    void add_warning(const std::string& text);

  private:
    friend struct Routes;
    Response route(const Request& request);
    Response get_state(const Admitted& a, const std::string& body);
    Response get_status(const Admitted& a, const std::string& body);
    Response get_picture(const Admitted& a, const std::string& body);
    Response change(const Admitted& a, const std::string& body);
    Response save(const Admitted& a, const std::string& body);
    Response start_track(const Admitted& a, const std::string& body);
    Response start_render(const Admitted& a, const std::string& body);
    Response cancel(const Admitted& a, const std::string& body);
    // The state's fields every answer about it carries; under state_mutex_.
    void state_fields(nlohmann::json& out) const;
    nlohmann::json stale_reply_fields() const;
    std::string recover_locked();

    Session session_;
    std::string save_path_; // table_path, or the file its link leads to
    Media& media_;
    Controls controls_;
    VideoFacts facts_;
    std::vector<std::string> recoveries_found_; // on starting

    mutable std::mutex state_mutex_;
    EditState state_;
    DiskStamp on_disk_; // the table as loaded or last saved
    bool saved_once_ = false;
    std::string own_recovery_; // this editor's recovery pair, once written
    long long recovered_version_ = -1;
    std::vector<std::string> warnings_;

    Jobs jobs_;
};

} // namespace tools::edit
