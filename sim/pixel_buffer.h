// An image buffer of the host: zero at first, and backed by memory only where it is written.
// A large buffer is mapped from the system, which provides its pages as they are first
// touched, so that a buffer the size of a 4K picture of which only a corner is ever written
// costs that corner.
#pragma once

#include <cstddef>
#include <span>

#include "host/host.h"

namespace sim {

class PixelBuffer {
  public:
    PixelBuffer() = default;
    explicit PixelBuffer(size_t pixels);
    ~PixelBuffer();
    PixelBuffer(PixelBuffer&& other) noexcept;
    PixelBuffer& operator=(PixelBuffer&& other) noexcept;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    PIXEL_YC* data() { return pixels_; }
    const PIXEL_YC* data() const { return pixels_; }
    size_t size() const { return size_; }
    PIXEL_YC& operator[](size_t i) { return pixels_[i]; }
    const PIXEL_YC& operator[](size_t i) const { return pixels_[i]; }
    std::span<const PIXEL_YC> pixels() const { return {pixels_, size_}; }

  private:
    void release();

    PIXEL_YC* pixels_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
};

} // namespace sim
