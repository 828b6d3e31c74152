#include "sim/plugin_copy.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include "region/region.h"
#include "sim/memory_file.h"

extern "C" const unsigned char vlptv_plugin_copy_image_begin[];
extern "C" const unsigned char vlptv_plugin_copy_image_end[];

namespace sim {
namespace {

using EntryFunction = const PluginCopyEntry* (*)();

// The tables of the copies alive: no two may share statics.
std::mutex copies_mutex;
std::set<const REGION*> tables_in_use;

std::runtime_error load_error(const std::string& what)
{
    return std::runtime_error("cannot load a copy of the plug-in: " + what);
}

// An anonymous file holding the module. It stays open while the copy is loaded: the loader
// tells objects apart by file (and by name: /proc/self/fd/N is unique while N is open).
int module_file()
{
    const int fd = memory_file(
        "vlptv-plugin-copy", vlptv_plugin_copy_image_begin,
        static_cast<size_t>(vlptv_plugin_copy_image_end - vlptv_plugin_copy_image_begin));
    if (fd < 0) {
        throw load_error(std::strerror(errno));
    }
    return fd;
}

class LoadedCopy : public PluginCopy {
  public:
    LoadedCopy() : fd_(module_file())
    {
        const std::string path = "/proc/self/fd/" + std::to_string(fd_);
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const std::string error = dlerror();
            close(fd_);
            throw load_error(error);
        }
        void* symbol = dlsym(handle_, "vlptv_plugin_copy_entry");
        if (symbol == nullptr) {
            unload();
            throw load_error("the module lacks its entry");
        }
        entry_ = reinterpret_cast<EntryFunction>(symbol)();
        claim();
        reset();
    }
    ~LoadedCopy() override
    {
        {
            const std::lock_guard<std::mutex> lock(copies_mutex);
            tables_in_use.erase(entry_->statics.table);
        }
        unload();
    }
    LoadedCopy(const LoadedCopy&) = delete;
    LoadedCopy& operator=(const LoadedCopy&) = delete;

    FILTER_DLL* descriptor() override { return entry_->descriptor(); }
    std::string origin() const override { return "a copy of the linked plug-in"; }
    const PluginStatics& statics() const override { return entry_->statics; }

  private:
    void unload()
    {
        dlclose(handle_);
        close(fd_);
    }
    // Refuses statics that the linked plug-in or another copy alive uses.
    void claim()
    {
        const REGION* table = entry_->statics.table;
        const std::lock_guard<std::mutex> lock(copies_mutex);
        if (table == region_table || !tables_in_use.insert(table).second) {
            unload();
            throw std::logic_error("a copy of the plug-in shares its statics with another");
        }
    }
    // The module's initial data, even if the loader kept an earlier copy's pages.
    void reset()
    {
        const PluginStatics& s = entry_->statics;
        std::memset(s.table, 0, sizeof(REGION) * REGION_TABLE_SIZE);
        *s.current_frame = 0;
        *s.previous_frame = 0;
        *s.table_pending = 1;
        *s.shift_down = 0;
        *s.coarse_step = 0;
    }

    int fd_;
    void* handle_ = nullptr;
    const PluginCopyEntry* entry_ = nullptr;
};

} // namespace

std::unique_ptr<PluginCopy> load_plugin_copy() { return std::make_unique<LoadedCopy>(); }

} // namespace sim
