// Sweeps over damaged streams: every cut and every single-bit flip of a few
// small streams, and every properties byte over one stream. Each decode runs
// with its input, output and workspace against guard pages, and must end in
// success or the data error without touching anything else.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/liblzma_encode.h"
#include "loader/lzma/lzma.h"
#include "tests/fuzz/reference.h"
#include "tests/lzma/op_encoder.h"
#include "tests/support/guarded.h"

namespace {

using props = lzma_properties;

bytes encode(const bytes& data, props p, bool end_marker) { return liblzma_encode(data, {p, end_marker, 1u << 16}); }

// One decode with everything against guard pages; the output starts as
// reference_prefill.
struct guarded_decode {
  lzma_result result;
  std::vector<uint8_t> out;
};

guarded_decode decode(const uint8_t* data, size_t size, props p, uint32_t out_size,
                      guarded_buffer::edge out_edge = guarded_buffer::guard_after) {
  guarded_buffer in(size);
  if (size != 0) std::memcpy(in.data(), data, size);
  guarded_buffer out(out_size, out_edge);
  std::memset(out.data(), reference_prefill, out_size);
  // Workspaces are kept for the next decode of the same size: the decoder
  // must fill what the last one left.
  static std::map<size_t, std::unique_ptr<guarded_buffer>> workspaces;
  std::unique_ptr<guarded_buffer>& workspace = workspaces[lzma_workspace_cells(p.lc, p.lp)];
  if (!workspace)
    workspace = std::make_unique<guarded_buffer>(size_t{lzma_workspace_cells(p.lc, p.lp)} * sizeof(lzma_prob));
  const lzma_result result = lzma_decode_into(in.data(), in.end(), p.lc, p.lp, p.pb, out_size, out.data(),
                                              reinterpret_cast<lzma_prob*>(workspace->data()));
  return {result, std::vector<uint8_t>(out.data(), out.end())};
}

// Length of the leading part of out that equals want, when all of the rest
// still holds reference_prefill; -1 when out is anything else.
long written_prefix(const std::vector<uint8_t>& out, const std::vector<uint8_t>& want) {
  size_t k = 0;
  while (k < out.size() && k < want.size() && out[k] == want[k]) k++;
  for (size_t i = k; i < out.size(); i++) {
    if (out[i] != reference_prefill) return -1;
  }
  return static_cast<long>(k);
}

std::vector<uint8_t> mixed_sample() {
  std::vector<uint8_t> v = to_bytes("Tavrook kernel loader for AR7XXX/AR9XXX; ");
  for (int i = 0; i < 200; i++) v.push_back(static_cast<uint8_t>(i * 37 + (i >> 3)));
  for (int i = 0; i < 3; i++) v.insert(v.end(), v.begin() + 10, v.begin() + 90);
  v.insert(v.end(), 300, 0);
  return v;
}

struct sample {
  const char* name;
  props p;
  std::vector<uint8_t> data;
  std::vector<uint8_t> sized;   // no end marker
  std::vector<uint8_t> marker;  // with an end marker
};

sample from_liblzma(const char* name, std::vector<uint8_t> data, props p) {
  sample s{name, p, std::move(data), {}, {}};
  s.sized = encode(s.data, p, false);
  s.marker = encode(s.data, p, true);
  return s;
}

// liblzma takes lc + lp up to 4 only: the widest properties come from the
// operation encoder, with the last cell of the last literal coder in use.
sample wide(const char* name, props p) {
  sample s{name, p, {}, {}, {}};
  for (bool end_marker : {false, true}) {
    op_encoder e(p.lc, p.lp, p.pb);
    for (int i = 0; i < 31; i++) e.literal(0xff);
    e.match(1, 16);
    e.literal(0xff);
    e.literals("wide ");
    e.match(3, 40);
    e.rep(1, 5);
    e.short_rep();
    e.rep(3, 9);
    for (int i = 0; i < 40; i++) e.literal(static_cast<uint8_t>(i * 29));
    e.match(60, 20);
    if (end_marker) e.end_marker();
    s.data = e.output();
    (end_marker ? s.marker : s.sized) = e.finish();
  }
  return s;
}

std::vector<sample> samples() {
  std::vector<sample> all;
  all.push_back(from_liblzma("text", to_bytes("hello hello hello world, hello world, and hello again\n"), {3, 0, 2}));
  all.push_back(from_liblzma("mixed", mixed_sample(), {1, 2, 2}));
  all.push_back(from_liblzma("mixed_wide", mixed_sample(), {0, 4, 4}));
  all.push_back(from_liblzma("one_byte", to_bytes("Z"), {4, 0, 0}));
  all.push_back(wide("lc8_lp4", {8, 4, 4}));
  all.push_back(wide("lc8_lp0", {8, 0, 2}));
  return all;
}

// Every cut of the range-coded data: below the bytes that the decoder needs
// the data error, with a written part that only grows with the cut and
// holds the leading bytes of the image; from there on success with the
// whole image. For an end-marker stream out_size is larger than the image,
// and the marker must end it.
TEST(LzmaSweep, EveryCutFailsCleanlyUntilTheStreamSuffices) {
  for (const sample& s : samples()) {
    for (bool end_marker : {false, true}) {
      SCOPED_TRACE(std::string(s.name) + (end_marker ? " with end marker" : " sized"));
      const std::vector<uint8_t>& stream = end_marker ? s.marker : s.sized;
      const uint32_t out_size = static_cast<uint32_t>(s.data.size() + (end_marker ? 40 : 0));
      size_t needed = stream.size() + 1;
      long last_written = 0;
      for (size_t cut = 0; cut <= stream.size(); cut++) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const guarded_decode d = decode(stream.data(), cut, s.p, out_size);
        const long written = written_prefix(d.out, s.data);
        ASSERT_GE(written, last_written) << "written bytes differ from the image or shrink";
        last_written = written;
        if (d.result == lzma_success) {
          if (needed > cut) needed = cut;
          ASSERT_EQ(written, static_cast<long>(s.data.size()));
        } else {
          ASSERT_EQ(d.result, lzma_data_error);
          ASSERT_GT(needed, stream.size()) << "a longer cut failed after a shorter one succeeded";
        }
      }
      EXPECT_GE(needed, 5u);
      EXPECT_LE(needed, stream.size());
      // The encoder's final flush holds more than the decoder reads.
      EXPECT_GE(needed + 4, stream.size());
    }
  }
}

// Every single-bit flip of the range-coded data, with the output placed
// once against each guard: success or the data error, and whatever liblzma
// decodes from the same bits agrees (where it takes the properties).
TEST(LzmaSweep, EveryBitFlipStaysInBoundsAndAgreesWithLiblzma) {
  for (const sample& s : samples()) {
    if (s.p.lc + s.p.lp > 8) continue;  // 12 MiB to fill per decode: the cuts cover it
    SCOPED_TRACE(s.name);
    const std::vector<uint8_t>& stream = s.sized;
    const uint32_t out_size = static_cast<uint32_t>(s.data.size());
    for (size_t bit = 0; bit < stream.size() * 8; bit++) {
      SCOPED_TRACE("bit " + std::to_string(bit));
      std::vector<uint8_t> damaged = stream;
      damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      const guarded_decode d = decode(damaged.data(), damaged.size(), s.p, out_size,
                                      bit % 2 ? guarded_buffer::guard_before : guarded_buffer::guard_after);
      ASSERT_TRUE(d.result == lzma_success || d.result == lzma_data_error) << d.result;
      ASSERT_EQ(check_against_reference(damaged.data(), damaged.size(), s.p.lc, s.p.lp, s.p.pb, out_size, d.out.data(),
                                        d.result),
                "");
      if (bit < 8) {
        // The first byte is shifted out again unread.
        ASSERT_EQ(d.result, lzma_success);
        ASSERT_EQ(d.out, s.data);
      }
    }
  }
}

// One stream decoded with every properties byte that the boot flow accepts,
// up to lc 8 with lp 4 and its 12 MiB workspace: the wrong properties give
// other bytes, never an access outside the three buffers.
TEST(LzmaSweep, EveryPropertiesByteStaysInBounds) {
  const std::vector<uint8_t> data = mixed_sample();
  const std::vector<uint8_t> stream = encode(data, {3, 0, 2}, false);
  for (uint32_t byte = 0; byte < 225; byte++) {
    const props p = props::from_byte(byte);
    SCOPED_TRACE("properties " + std::to_string(byte));
    const guarded_decode d = decode(stream.data(), stream.size(), p, static_cast<uint32_t>(data.size()));
    ASSERT_TRUE(d.result == lzma_success || d.result == lzma_data_error) << d.result;
    if (byte == 3 + 45 * 2) {
      ASSERT_EQ(d.result, lzma_success);
      ASSERT_EQ(d.out, data);
    }
  }
}

}  // namespace
