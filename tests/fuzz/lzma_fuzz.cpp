// libFuzzer target for lzma_decode_into.
//
// Input: byte 0 is a properties byte (taken modulo 225: lc + 9 lp + 45 pb),
// byte 1 holds flags, bytes 2-3 the output size (little-endian, 0 to 65535),
// and the rest is the range-coded data. Flags: bit 0 puts the output buffer
// right after a guard page instead of right before one; the high nibble 0xF
// lets lc + lp go above 8 (workspaces of up to 12 MiB), otherwise lp is cut
// so that lc + lp <= 8.
//
// The data, the output and the workspace (exactly lzma_workspace_cells
// cells) each end right before a PROT_NONE page, so any access beyond them
// faults. Where liblzma takes the properties (lc + lp <= 4) its raw LZMA1
// decoder is the reference; see check_against_reference for what must agree.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/stream_header.h"
#include "loader/lzma/lzma.h"
#include "tests/fuzz/reference.h"
#include "tests/support/guarded.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "lzma_fuzz: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 4) return 0;
  auto [lc, lp, pb] = lzma_properties::from_byte(input[0] % lzma_properties::byte_limit);
  const uint8_t flags = input[1];
  if ((flags & 0xf0) != 0xf0 && lc + lp > 8) lp = 8 - lc;
  const uint32_t out_size = input[2] | static_cast<uint32_t>(input[3]) << 8;
  const uint8_t* const body = input + 4;
  const size_t body_size = size - 4;

  guarded_buffer in(body_size);
  if (body_size != 0) std::memcpy(in.data(), body, body_size);
  guarded_buffer out(out_size, flags & 1 ? guarded_buffer::guard_before : guarded_buffer::guard_after);
  std::memset(out.data(), reference_prefill, out_size);
  const uint32_t cells = lzma_workspace_cells(lc, lp);
  if (cells != 1846u + (768u << (lc + lp))) fail("lzma_workspace_cells gives " + std::to_string(cells));
  // One workspace per size, kept from run to run: the decoder's fill must
  // set every cell whatever the last run left.
  static std::unique_ptr<guarded_buffer> workspaces[13];
  std::unique_ptr<guarded_buffer>& workspace = workspaces[lc + lp];
  if (!workspace) {
    workspace = std::make_unique<guarded_buffer>(size_t{cells} * sizeof(lzma_prob));
    std::memset(workspace->data(), 0x5a, workspace->size());
  }

  const lzma_result result = lzma_decode_into(in.data(), in.end(), lc, lp, pb, out_size, out.data(),
                                              reinterpret_cast<lzma_prob*>(workspace->data()));
  if (result != lzma_success && result != lzma_data_error) fail("result is neither success nor data error");
  if (body_size < 5 && result != lzma_data_error) fail("success with fewer than five bytes");
  // No operation is decoded: the end test finds rc_range still 0xFFFFFFFF.
  if (out_size == 0 && body_size >= 5 && result != lzma_success) fail("data error with out_size 0");

  const std::string fault = check_against_reference(body, body_size, lc, lp, pb, out_size, out.data(), result);
  if (!fault.empty()) fail(fault);
  return 0;
}
