// Bytes placed right in front of an inaccessible page, so that a read past
// their end faults at once.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>

// Maps whole pages for a copy of the bytes plus one more page without access, and places the copy
// so that its last byte touches that page.
class guarded_bytes {
 public:
  guarded_bytes(const void* data, size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds size up to whole pages and adds the guard: with 4096-byte pages, 1 byte takes 8192,
    // and 0 bytes take the guard alone.
    span_ = (size + page - 1) / page * page + page;
    void* base = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::runtime_error("mmap");
    base_ = static_cast<char*>(base);
    guard_ = base_ + span_ - page;
    if (mprotect(guard_, page, PROT_NONE) != 0) throw std::runtime_error("mprotect");
    start_ = guard_ - size;
    // memcpy must not be given a null pointer, even for zero bytes.
    if (size != 0) std::memcpy(start_, data, size);
  }
  guarded_bytes(const guarded_bytes&) = delete;
  guarded_bytes& operator=(const guarded_bytes&) = delete;
  ~guarded_bytes() { munmap(base_, span_); }

  template <typename T>
  const T* as() const {
    return reinterpret_cast<const T*>(start_);
  }

 private:
  char* base_ = nullptr;
  char* guard_ = nullptr;
  char* start_ = nullptr;
  size_t span_ = 0;
};
