// Marks memory a pool keeps but no longer hands out, so that a sanitized
// build reports a use of it as it would a use of freed heap memory; both
// calls do nothing in other builds.
#ifndef CORE_MEMORY_POISON_H
#define CORE_MEMORY_POISON_H

#include <stddef.h>

#if defined(__SANITIZE_ADDRESS__)
#define DOVRA_POISON_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOVRA_POISON_MEMORY 1
#endif
#endif

#ifdef DOVRA_POISON_MEMORY
#include <sanitizer/asan_interface.h>
inline void PoisonMemory(const void* at, size_t size) { ASAN_POISON_MEMORY_REGION(at, size); }
inline void UnpoisonMemory(const void* at, size_t size) { ASAN_UNPOISON_MEMORY_REGION(at, size); }
#else
inline void PoisonMemory(const void*, size_t) {}
inline void UnpoisonMemory(const void*, size_t) {}
#endif

#endif
