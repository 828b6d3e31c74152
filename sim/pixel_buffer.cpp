/*
 * Owns a zero-filled PIXEL_YC array: outside Windows, buffers of at least 1 MiB come from
 * anonymous mmap, smaller ones from calloc, and mapped_ records which so release() frees it with
 * the matching call. Moves hand the pointer over and empty the source, so one object frees it.
 */
#include "sim/pixel_buffer.h"

#include <cstdlib>
#include <new>
#include <utility>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace sim {
namespace {

// Below this a buffer comes from the heap, zeroed there.
constexpr size_t mapped_from = size_t{1} << 20;

} // namespace

PixelBuffer::PixelBuffer(size_t pixels) : size_(pixels)
{
    // An empty buffer keeps a null pointer, which release() skips.
    if (pixels == 0) {
        return;
    }
#ifndef _WIN32
    // With 6-byte pixels, a 400 x 300 buffer (720,000 bytes) goes to calloc and a 640 x 480 one
    // (1,843,200 bytes) is mapped.
    if (const size_t bytes = pixels * sizeof(PIXEL_YC); bytes >= mapped_from) {
        // Anonymous pages read as zero and take memory only when first written.
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            throw std::bad_alloc();
        }
        pixels_ = static_cast<PIXEL_YC*>(p);
        mapped_ = true;
        return;
    }
#endif
    pixels_ = static_cast<PIXEL_YC*>(std::calloc(pixels, sizeof(PIXEL_YC)));
    if (pixels_ == nullptr) {
        throw std::bad_alloc();
    }
}

PixelBuffer::~PixelBuffer() { release(); }

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : pixels_(std::exchange(other.pixels_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false))
{
}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        pixels_ = std::exchange(other.pixels_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

void PixelBuffer::release()
{
    if (pixels_ == nullptr) {
        return;
    }
#ifndef _WIN32
    if (mapped_) {
        // munmap needs the mapped length, rebuilt from size_, which moves carry along with the
        // pointer.
        munmap(pixels_, size_ * sizeof(PIXEL_YC));
        pixels_ = nullptr;
        return;
    }
#endif
    std::free(pixels_);
    pixels_ = nullptr;
}

} // namespace sim
