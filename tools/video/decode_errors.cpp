#include "tools/video/decode_errors.h"

#include <mutex>
#include <unordered_set>

namespace tools {

struct DecodeErrors::Tag {
    int64_t timestamp = AV_NOPTS_VALUE;
    std::atomic<int> errors{0};
};

namespace {

// The tags alive, so that the log callback counts only against a context's opaque that is one
// of them (another library's decoder may use opaque for its own ends).
std::mutex tags_mutex;
std::unordered_set<const void*>& live_tags()
{
    static std::unordered_set<const void*> tags;
    return tags;
}

// How many packets a decoder may hold at once: one per frame thread.
size_t in_flight(const AVCodecContext* decoder)
{
    return (decoder->active_thread_type & FF_THREAD_FRAME) && decoder->thread_count > 1
               ? static_cast<size_t>(decoder->thread_count)
               : 1;
}

} // namespace

DecodeErrors::DecodeErrors() = default;

DecodeErrors::~DecodeErrors()
{
    const std::lock_guard<std::mutex> lock(tags_mutex);
    for (const auto& t : tags_) {
        live_tags().erase(t.get());
    }
}

void DecodeErrors::sending(AVCodecContext* decoder, int64_t timestamp)
{
    auto tag = std::make_unique<Tag>();
    tag->timestamp = timestamp;
    {
        const std::lock_guard<std::mutex> lock(tags_mutex);
        live_tags().insert(tag.get());
    }
    decoder->opaque = tag.get();
    tags_.push_back(std::move(tag));
}

int64_t DecodeErrors::failed_packet(const AVCodecContext* decoder) const
{
    if (tags_.empty()) {
        return AV_NOPTS_VALUE;
    }
    const size_t back = std::min(in_flight(decoder), tags_.size());
    return tags_[tags_.size() - back]->timestamp;
}

std::vector<int64_t> DecodeErrors::take(const AVCodecContext* decoder, bool final)
{
    // A frame thread finishes a packet before it is given another: once as many packets again
    // have been sent after it (and one more for the thread handing back its result), nothing
    // can be logged for it any more.
    const size_t keep = final ? 0 : 2 * in_flight(decoder) + 1;
    std::vector<int64_t> damaged;
    const std::lock_guard<std::mutex> lock(tags_mutex);
    while (tags_.size() > keep) {
        if (tags_.front()->errors > 0) {
            damaged.push_back(tags_.front()->timestamp);
        }
        live_tags().erase(tags_.front().get());
        tags_.pop_front();
    }
    return damaged;
}

bool count_decoder_error(void* avcl)
{
    if (avcl == nullptr || *static_cast<const AVClass**>(avcl) != avcodec_get_class()) {
        return false;
    }
    void* opaque = static_cast<AVCodecContext*>(avcl)->opaque;
    const std::lock_guard<std::mutex> lock(tags_mutex);
    if (opaque == nullptr || live_tags().count(opaque) == 0) {
        return false;
    }
    static_cast<DecodeErrors::Tag*>(opaque)->errors++;
    return true;
}

} // namespace tools
