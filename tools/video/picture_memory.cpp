#include "tools/video/picture_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace tools {
namespace {

constexpr size_t huge_page = size_t{2} << 20;
constexpr size_t arena_at_least = size_t{16} << 20;
constexpr size_t carved_from = size_t{64} << 10; // smaller blocks from the heap

// An arena: whole huge pages on a 2 MiB boundary, held by its blocks and, while blocks are cut
// from it, by its pool.
struct Arena {
    uint8_t* data = nullptr;
    size_t bytes = 0;
    std::atomic<int> holders{1};
};

void let_go(Arena* arena)
{
    if (--arena->holders == 0) {
        munmap(arena->data, arena->bytes);
        delete arena;
    }
}

Arena* map_arena(size_t bytes)
{
    // Mapped with room to start on a boundary, then the parts before and after let go.
    void* mapped = mmap(nullptr, bytes + huge_page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + huge_page - 1) / huge_page * huge_page;
    if (aligned > start) {
        munmap(mapped, aligned - start);
    }
    if (const uintptr_t end = aligned + bytes; end < start + bytes + huge_page) {
        munmap(reinterpret_cast<void*>(end), start + bytes + huge_page - end);
    }
    auto* arena = new Arena;
    arena->data = reinterpret_cast<uint8_t*>(aligned);
    arena->bytes = bytes;
    madvise(arena->data, bytes, MADV_HUGEPAGE); // a request: small pages serve as well
    return arena;
}

// Cuts a pool's blocks; called under the pool's lock.
struct Carver {
    size_t block = 0;     // a block's bytes, a multiple of 64
    size_t per_arena = 0; // blocks in an arena
    Arena* current = nullptr;
    size_t cut = 0; // blocks cut from current
};

void release_block(void* arena, uint8_t* /*data*/) { let_go(static_cast<Arena*>(arena)); }

AVBufferRef* cut_block(void* opaque, size_t size)
{
    auto* carver = static_cast<Carver*>(opaque);
    if (carver->current == nullptr || carver->cut == carver->per_arena) {
        Arena* arena =
            map_arena((carver->block * carver->per_arena + huge_page - 1) / huge_page * huge_page);
        if (arena == nullptr) {
            return nullptr;
        }
        if (carver->current != nullptr) {
            let_go(carver->current);
        }
        carver->current = arena;
        carver->cut = 0;
    }
    Arena* arena = carver->current;
    arena->holders++;
    AVBufferRef* block =
        av_buffer_create(arena->data + carver->cut * carver->block, size, release_block, arena, 0);
    if (block == nullptr) {
        let_go(arena);
        return nullptr;
    }
    carver->cut++;
    return block;
}

void pool_gone(void* opaque)
{
    auto* carver = static_cast<Carver*>(opaque);
    if (carver->current != nullptr) {
        let_go(carver->current);
    }
    delete carver;
}

AVBufferRef* heap_block(void* /*opaque*/, size_t size) { return av_buffer_alloc(size); }

} // namespace

AVBufferPool* new_picture_pool(size_t size)
{
    if (size < carved_from) {
        return av_buffer_pool_init2(size, nullptr, heap_block, nullptr);
    }
    auto* carver = new Carver;
    carver->block = (size + 63) / 64 * 64;
    carver->per_arena = std::max<size_t>(1, (arena_at_least + carver->block - 1) / carver->block);
    AVBufferPool* pool = av_buffer_pool_init2(size, carver, cut_block, pool_gone);
    if (pool == nullptr) {
        delete carver;
    }
    return pool;
}

} // namespace tools
