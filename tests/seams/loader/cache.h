// Host side of loader/cache.h: records the lines.
#pragma once
#include <cstdint>
#include <vector>

inline std::vector<uint32_t> walked_lines;

inline void cache_sync_line(uint32_t address) { walked_lines.push_back(address); }
