// A buffer of exactly n bytes with an inaccessible page right behind its
// last byte (or right before its first), so that any access past the edge
// faults at once, with or without a sanitizer. The unused rest of the
// accessible pages is poisoned for AddressSanitizer where that is built in.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GUARDED_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GUARDED_ASAN 1
#endif
#if defined(GUARDED_ASAN)
#include <sanitizer/asan_interface.h>
#endif

class guarded_buffer {
 public:
  enum edge { guard_after, guard_before };

  // n bytes; with guard_after the last byte sits right before a PROT_NONE
  // page, with guard_before the first byte sits right after one. There is
  // an inaccessible page on both sides of the mapping either way.
  explicit guarded_buffer(size_t n, edge where = guard_after) : size_(n) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    body_ = (n + page_ - 1) / page_ * page_;
    if (body_ == 0) body_ = page_;
    void* map =
        mmap(nullptr, body_ + 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) {
      std::perror("mmap");
      std::abort();
    }
    map_ = static_cast<uint8_t*>(map);
    uint8_t* const body = map_ + page_;
    if (mprotect(map_, page_, PROT_NONE) != 0 || mprotect(body + body_, page_, PROT_NONE) != 0) {
      std::perror("mprotect");
      std::abort();
    }
    data_ = where == guard_after ? body + body_ - n : body;
    // Poison the slack; a partly used 8-byte granule ahead of data_ cannot
    // be expressed, so up to 7 bytes before a guard_after buffer stay open
    // to the sanitizer (the lower guard page still catches long reaches).
    poison(body, static_cast<size_t>(data_ - body));
    poison(data_ + n, static_cast<size_t>(body + body_ - (data_ + n)));
  }
  // A copy of size bytes of data, its last byte right before the guard page.
  guarded_buffer(const void* data, size_t size) : guarded_buffer(size) {
    if (size != 0) std::memcpy(data_, data, size);
  }
  ~guarded_buffer() {
#if defined(GUARDED_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(map_ + page_, body_);
#endif
    munmap(map_, body_ + 2 * page_);
  }
  guarded_buffer(const guarded_buffer&) = delete;
  guarded_buffer& operator=(const guarded_buffer&) = delete;

  uint8_t* data() const { return data_; }
  uint8_t* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  template <typename T>
  const T* as() const {
    return reinterpret_cast<const T*>(data_);
  }

 private:
  static void poison([[maybe_unused]] uint8_t* at, [[maybe_unused]] size_t n) {
#if defined(GUARDED_ASAN)
    if (n != 0) ASAN_POISON_MEMORY_REGION(at, n);
#endif
  }

  size_t size_, page_ = 0, body_ = 0;
  uint8_t* map_ = nullptr;
  uint8_t* data_ = nullptr;
};
