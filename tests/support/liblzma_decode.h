// liblzma as the judge of what the packer writes.
#pragma once
#include <lzma.h>

#include <optional>

#include "host/liblzma_encode.h"
#include "host/stream_header.h"

// Runs a decoder that is set up. Gives nothing unless it ends exactly with the input.
inline std::optional<bytes> decode_to_end(lzma_stream& decoder, const bytes& in, size_t from, size_t size) {
  bytes out(size + 64);
  decoder.next_in = in.data() + from;
  decoder.avail_in = in.size() - from;
  decoder.next_out = out.data();
  decoder.avail_out = out.size();
  const bool whole = lzma_code(&decoder, LZMA_FINISH) == LZMA_STREAM_END && decoder.avail_in == 0;
  out.resize(decoder.total_out);
  lzma_end(&decoder);
  return whole ? std::optional(out) : std::nullopt;
}

// The stream's data as its header describes it; an end marker is an error.
inline std::optional<bytes> decode_without_end_marker(const bytes& stream) {
  const stream_header header = stream_header::read(stream);
  lzma_options_lzma options = liblzma_options({lzma_properties::from_byte(header.properties), false, header.dict_size});
  options.ext_size_low = static_cast<uint32_t>(header.size);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream decoder = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&decoder, filters) != LZMA_OK) return std::nullopt;
  return decode_to_end(decoder, stream, stream_header::length, header.size);
}

// By liblzma's own reader of the LZMA-alone format.
inline std::optional<bytes> decode_alone(const bytes& stream) {
  lzma_stream decoder = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&decoder, UINT64_MAX) != LZMA_OK) return std::nullopt;
  return decode_to_end(decoder, stream, 0, stream_header::read(stream).size);
}
