// Memory for pictures: pools whose blocks are cut one after another from arenas mapped in huge
// pages where the system gives them (transparent huge pages on request). A fresh picture then
// costs a page fault every 2 MiB instead of every 4 KiB, and a fault costs far more than the work
// done on the picture's bytes (on virtual machines most); pictures share huge pages, so memory
// is not rounded up picture by picture. Small blocks come from the heap.
#pragma once

#include <cstddef>

extern "C" {
#include <libavutil/buffer.h>
}

namespace tools {

// A pool of blocks of size bytes (each 64-byte aligned), safe to use from several threads;
// nullptr when out of memory. An arena's memory goes when the pool and its last block are gone.
AVBufferPool* new_picture_pool(size_t size);

} // namespace tools
