// Whole files. Every failure throws std::runtime_error with one line that
// names the file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/bytes.h"

// At most the first max_size bytes.
bytes read_file(const std::string& path, size_t max_size = SIZE_MAX);

// Leaves the complete file at path, or path as it was.
void write_file(const std::string& path, const bytes& data);

// Refuses an output path that is one of the inputs, or at which anything but a
// regular file stands (a device, a FIFO, a symbolic link).
void check_output_path(const std::string& path, const std::vector<std::string>& inputs);
