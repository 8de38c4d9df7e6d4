// Memory services: fills, copies, bounded copies and the allocator the library uses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxv {

// Fills `bytes` bytes by repeating `pattern` in little-endian byte order (0x10801080 gives
// 80 10 80 10 ...); a count that is not a multiple of 4 ends with the first bytes of the pattern.
void SetMemoryFast(void *dst, uint32_t pattern, size_t bytes);
// The same with an eight-byte pattern (little-endian), for layouts whose pattern spans two words.
void SetMemoryPattern64(void *dst, uint64_t pattern, size_t bytes);
void CopyMemoryFast(void *dst, const void *src, size_t bytes);
void ZeroMemoryFast(void *dst, size_t bytes);
void kxOSCopyMemory(void *dst, const void *src, size_t bytes);
void kxOSZeroMemory(void *dst, size_t bytes);
// Safe forms: never write past `capacity` bytes of dst. Return the bytes written.
size_t kxOSCopyMemorySafe(void *dst, const void *src, size_t bytes, size_t capacity);
size_t kxOSZeroMemorySafe(void *dst, size_t bytes, size_t capacity);

void *KXAlloc(size_t bytes); // null on failure
void KXFree(void *block);    // null is ignored

} // namespace kxv
