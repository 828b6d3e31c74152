/*
 * Copies each input chapter into a freshly allocated chapter appended to the output's array,
 * shifting its start and end back by input_start. Allocation failures throw std::bad_alloc.
 */
#include "tools/video/chapters.h"

namespace tools {

void copy_chapters(const AVFormatContext* input, AVFormatContext* output, int64_t input_start)
{
    for (unsigned c = 0; c < input->nb_chapters; c++) {
        const AVChapter* from = input->chapters[c];
        auto* to = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        auto** grown = static_cast<AVChapter**>(
            av_realloc_array(output->chapters, output->nb_chapters + 1, sizeof(AVChapter*)));
        if (grown != nullptr) {
            // Store the grown array even if the chapter allocation failed, since the old pointer
            // may no longer be valid after a successful realloc.
            output->chapters = grown;
        }
        if (to == nullptr || grown == nullptr) {
            av_free(to);
            throw std::bad_alloc();
        }
        to->id = from->id;
        to->time_base = from->time_base;
        // Example: input_start 2,000,000 (2 s) with time base 1/1000 gives a shift of 2000.
        const int64_t shift = av_rescale_q(input_start, time_base_q, from->time_base);
        to->start = from->start - shift;
        to->end = from->end - shift;
        if (av_dict_copy(&to->metadata, from->metadata, 0) < 0) {
            // Appended before throwing so the output owns the chapter and its partial metadata.
            output->chapters[output->nb_chapters++] = to;
            throw std::bad_alloc();
        }
        output->chapters[output->nb_chapters++] = to;
    }
}

} // namespace tools
