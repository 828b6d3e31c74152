#include "tools/edit/damage_scan.h"

#include <sys/resource.h>
#include <unistd.h>

#include "tools/video/reader.h"

namespace tools::edit {

DamageScan::DamageScan(const std::string& input, const ReadOptions& options,
                       std::function<void(const std::string& line)> found)
{
    thread_ = std::thread([this, input, options, found = std::move(found)] {
        // Behind the page's own frames: this thread and the decoder's threads it starts yield
        // to them (on Linux a thread's nice value is its own and passes to the threads it
        // starts).
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
        try {
            VideoReader reader(input, options, false);
            VideoReader::Picture picture;
            while (!stopping_ && reader.next(picture)) {
            }
            const std::string damage = reader.damage_report();
            if (!stopping_ && !damage.empty()) {
                found(input + ": " + damage);
            }
        } catch (const std::exception&) {
            // The frames the page asks for say what is wrong with the file.
        }
    });
}

DamageScan::~DamageScan()
{
    stopping_ = true;
    thread_.join();
}

} // namespace tools::edit
