// The program's own operator new and delete, over malloc and free, with a
// switch that makes the n-th operator new from now fail with std::bad_alloc.
// They are definitions: include this header in one source of a program only.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace failingnew {

// The n-th operator new from now fails (0: none); failed is set once one has.
inline int fail_at = 0;
inline bool failed = false;
// When not 0, only operator new of this many bytes counts: one allocation of
// a size of its own can be made to fail wherever it comes.
inline std::size_t fail_size = 0;

inline bool Fails(std::size_t size) {
    if (fail_size != 0 && size != fail_size) return false;
    if (fail_at <= 0 || --fail_at != 0) return false;
    failed = true;
    return true;
}

}  // namespace failingnew

void* operator new(std::size_t size) {
    if (failingnew::Fails(size)) throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failingnew::Fails(size)) return nullptr;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The compiler cannot see that the pairs match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#pragma GCC diagnostic pop
