// The editor's server as a plain function of its requests: method, target, headers and body in,
// status, headers and body out, with no socket in between (server.h puts it on one). Every
// request is admitted first (admission.h: host, token, cookie, origin, target), then goes to
// its route (routes.cpp: one table of method and path), then:
//
// - changes come only by POST with a JSON body of at most 16 KiB, parsed strictly (body.h),
//   their values inside the filter's ranges (tools/tables/limits.h), and carry the version of
//   the state they were made on: a stale one is refused (409); one that carries a request id
//   (answered.h) and comes again gets the answer it was given, and is not made twice;
// - no request names a file: the paths are a fixed set, the video and the table are the ones
//   given on the command line, and a render's output is a plain file name in the video's
//   folder;
// - a save writes each table only while the file on disk is still the one this editor loaded
//   or last saved (409 otherwise): nothing written by another program is overwritten;
// - the editor holds several objects, one table each; a request names its object by index
//   ("object": K in the body, object=K in a preview's query; 0 when left out), and the version
//   every change carries is the editor's, over all objects;
// - no CORS headers are ever sent, and responses say not to be cached, framed or sniffed.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/edit/admission.h"
#include "tools/edit/answered.h"
#include "tools/edit/exchange.h"
#include "tools/edit/files.h"
#include "tools/edit/jobs.h"
#include "tools/edit/media.h"
#include "tools/edit/objects.h"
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
    // --whole: the keys bounded by the picture, not by the tracks' ranges.
    bool whole = false;
};

class EditHandler {
  public:
    // The table on disk at session.table_path (or the file its link leads to) is taken as the
    // one state was loaded from.
    EditHandler(Session session, EditState state, Media& media, Controls controls);
    // Several objects: each table's path and the state loaded from it, in the order given
    // (session.table_path is the first's). At least one.
    EditHandler(Session session, std::vector<std::pair<std::string, EditState>> tables,
                Media& media, Controls controls);
    ~EditHandler(); // stops a running job and waits for it
    EditHandler(const EditHandler&) = delete;
    EditHandler& operator=(const EditHandler&) = delete;

    // Any thread, several at once.
    Response handle(const Request& request);

    // Writes each object's unsaved changes to its recovery pair (beside its table, or in the
    // private folder when the table's folder cannot take it; never over another file) and
    // returns their paths, ", " between; empty when nothing is unsaved. Every object is tried;
    // Failure naming those whose changes neither place could take (they are still here) and
    // where the others went.
    std::string recover();
    // recover() for the objects whose state changed since the last autosave; the paths written,
    // or empty. Never writes a table.
    std::string autosave();
    bool unsaved() const;
    // Whether any table was written by this editor (a save was confirmed, or made from the page).
    bool saved_once() const;
    // Each object's table as given, whether this editor wrote it, and its recovery pair (empty
    // when none): what the terminal is told on stopping.
    struct TableOutcome {
        std::string table;
        bool written = false;
        std::string recovery;
    };
    std::vector<TableOutcome> outcomes() const;
    // Stops a running job and waits for it.
    void stop_job();
    // Something the page shows among the video's warnings (damage found on opening).
    void add_warning(const std::string& text);

  private:
    friend struct Routes;
    friend struct HandlerProbe; // tests: the state read without a request
    Response route(const Request& request);
    Response get_state(const Admitted& a, const std::string& body);
    Response get_status(const Admitted& a, const std::string& body);
    Response get_picture(const Admitted& a, const std::string& body);
    Response change(const Admitted& a, const std::string& body);
    Response save(const Admitted& a, const std::string& body);
    Response start_track(const Admitted& a, const std::string& body);
    Response start_render(const Admitted& a, const std::string& body);
    Response cancel(const Admitted& a, const std::string& body);
    Response new_object(const Admitted& a, const std::string& body);
    // The fields every answer about the state carries, with the undo and redo of object k;
    // under state_mutex_.
    void state_fields(nlohmann::json& out, size_t k = 0) const;
    nlohmann::json stale_reply_fields() const;
    // The editor's version: every change to any object, and every object made, raises it.
    long long version() const;
    // The object a request names (the body's "object", 0 when left out); BadRequest for one
    // that is not there. Under state_mutex_.
    size_t object_named(long long wanted) const;
    std::string recover_locked(bool changed_only);

    Session session_;
    Media& media_;
    Controls controls_;
    VideoFacts facts_;

    mutable std::mutex state_mutex_;
    EditObjects objects_; // only ever added to: an index names one object for good
    std::vector<std::string> warnings_;

    AnsweredChanges answered_; // the latest POSTs' answers, by the page's request id

    Jobs jobs_;
};

} // namespace tools::edit
