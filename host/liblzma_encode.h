// liblzma's raw LZMA1 encoder, for the packer and the tests.
#pragma once
#include <lzma.h>

#include <cstdint>
#include <stdexcept>

#include "host/bytes.h"
#include "host/stream_header.h"

struct liblzma_settings {
  lzma_properties properties;  // lc + lp <= LZMA_LCLP_MAX
  bool end_marker = false;
  uint32_t dict_size = 8u << 20;
  uint32_t preset = 6;  // the higher ones differ only in their dictionary size
};

inline lzma_options_lzma liblzma_options(const liblzma_settings& settings) {
  lzma_options_lzma options{};
  // The preset fills in every option, so it must come before the settings that override some of
  // them. It returns true on failure.
  if (lzma_lzma_preset(&options, settings.preset)) throw std::runtime_error("liblzma has no such preset");
  options.dict_size = settings.dict_size;
  options.lc = settings.properties.lc;
  options.lp = settings.properties.lp;
  options.pb = settings.properties.pb;
  options.ext_flags = settings.end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  return options;
}

// The range-coded data, without a header.
inline bytes liblzma_encode(const bytes& in, const liblzma_settings& settings) {
  lzma_options_lzma options = liblzma_options(settings);
  // Plain LZMA1 would always write an end marker in raw encoding; the extended filter leaves that
  // to ext_flags.
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // Room for data that does not shrink: 1,000,000 bytes get 1,565,536. Should that not suffice,
  // the encoder returns an error, which is thrown below.
  bytes out(in.size() + in.size() / 2 + 65536);
  size_t size = 0;
  const lzma_ret result = lzma_raw_buffer_encode(filters, nullptr, in.data(), in.size(), out.data(), &size, out.size());
  if (result == LZMA_MEM_ERROR) throw std::runtime_error("the encoder ran out of memory");
  if (result != LZMA_OK) throw std::runtime_error("the encoder failed with liblzma code " + std::to_string(result));
  out.resize(size);
  return out;
}
