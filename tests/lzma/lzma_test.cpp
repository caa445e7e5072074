// The stream decoder against liblzma's encoder and against streams of
// explicit operations from op_encoder.
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/liblzma_encode.h"
#include "loader/lzma/lzma.h"
#include "tests/lzma/crafted_streams.h"
#include "tests/support/cases.h"

namespace {

using props = lzma_properties;

std::string name_of(props p) {
  return "lc" + std::to_string(p.lc) + "lp" + std::to_string(p.lp) + "pb" + std::to_string(p.pb);
}

struct outcome {
  lzma_result result;
  bytes written;  // the output bytes the decoder wrote, from out_base on
};

// Decodes data with out_size, twice: into output filled with 0xAA and with
// 0x55, so the bytes written show as those that agree. Input and workspace sit
// in buffers of exactly their size (sanitizer builds catch any access
// outside); the output buffer holds out_size bytes, or room bytes for a stream
// known to stop before, and 64 guard bytes. The written bytes must form a
// prefix of the buffer.
outcome decode(const bytes& data, props p, size_t out_size, size_t room = SIZE_MAX) {
  const size_t buffer = std::min(out_size, room);
  const uint8_t fill[2] = {0xAA, 0x55};
  bytes out[2];
  lzma_result result[2];
  for (int k = 0; k < 2; k++) {
    const bytes input(data);
    std::vector<lzma_prob> workspace(lzma_workspace_cells(p.lc, p.lp));
    out[k].assign(buffer + 64, fill[k]);
    result[k] = lzma_decode_into(input.data(), input.data() + input.size(), p.lc, p.lp, p.pb,
                                 static_cast<uint32_t>(out_size), out[k].data(), workspace.data());
  }
  EXPECT_EQ(result[0], result[1]);
  size_t n = 0;
  while (n < buffer + 64 && out[0][n] == out[1][n]) n++;
  EXPECT_LE(n, buffer) << "wrote past the output";
  size_t stray = 0;
  for (size_t i = n; i < buffer + 64; i++) stray += out[0][i] != fill[0] || out[1][i] != fill[1];
  EXPECT_EQ(stray, 0u) << "bytes written after the first one left untouched";
  out[0].resize(n);
  return {result[0], out[0]};
}

bytes prefix(const bytes& b, size_t n) { return bytes(b.begin(), b.begin() + std::min(n, b.size())); }

// ---- liblzma as the reference encoder ------------------------------------------

// Raw range-coded data as the decoder takes it. With an end marker it comes
// from the alone encoder (header dropped: it says "unknown size"), without one
// from the raw LZMA1EXT encoder.
bytes liblzma_encode(const bytes& in, props p, bool end_marker) {
  const liblzma_settings settings{p, end_marker, 1u << 20};
  if (!end_marker) return ::liblzma_encode(in, settings);
  const lzma_options_lzma opt = liblzma_options(settings);
  bytes out(in.size() + in.size() / 2 + 4096);
  lzma_stream s = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_alone_encoder(&s, &opt), LZMA_OK);
  s.next_in = in.data();
  s.avail_in = in.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
  out.resize(out.size() - s.avail_out);
  lzma_end(&s);
  EXPECT_EQ(out[0], p.lc + 9 * p.lp + 45 * p.pb);
  out.erase(out.begin(), out.begin() + stream_header::length);
  return out;
}

struct payload {
  const char* name;
  bytes data;
};

std::vector<payload> make_payloads() {
  std::mt19937 rng(7);
  static const char* const words[] = {"the ",     "loader ", "copies ", "itself ", "and ",      "decodes ", "a ",
                                      "stream, ", "kernel ", "image ",  "into ",   "memory.\n", "then ",    "it "};
  bytes text;
  while (text.size() < 40000) {
    const char* w = words[rng() % 14];
    text.insert(text.end(), w, w + strlen(w));
  }
  // Word-structured code-like data: instruction-ish words with recurring
  // register fields, offsets and small tables.
  bytes binary;
  while (binary.size() < 40000) {
    const uint32_t op = (rng() % 8) << 26 | (rng() % 4) << 21 | (rng() % 6) << 16;
    const uint32_t word = rng() % 3 == 0 ? op | (rng() & 0xFFFF) : op | ((rng() % 64) << 2);
    for (int s = 24; s >= 0; s -= 8) binary.push_back(static_cast<uint8_t>(word >> s));
  }
  bytes random(6000);
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  return {{"text", text}, {"binary", binary}, {"zeros", bytes(50000, 0)}, {"random", random}, {"empty", {}}};
}

const std::vector<payload>& payloads() {
  static const std::vector<payload> all = make_payloads();
  return all;
}

// liblzma supports lc + lp <= 4; corners beyond it are op_encoder's.
const props liblzma_props[] = {{0, 0, 0}, {1, 2, 2}, {3, 0, 2}, {4, 0, 0}, {0, 4, 4}, {2, 2, 1},
                               {1, 3, 3}, {0, 0, 4}, {4, 0, 4}, {3, 1, 0}, {0, 2, 0}, {2, 1, 3}};

class liblzma_round_trip : public testing::TestWithParam<props> {};

TEST_P(liblzma_round_trip, with_and_without_end_marker) {
  const props p = GetParam();
  for (const payload& pl : payloads()) {
    for (bool end_marker : {false, true}) {
      SCOPED_TRACE(std::string(pl.name) + (end_marker ? " with end marker" : " without end marker"));
      const bytes data = liblzma_encode(pl.data, p, end_marker);
      const outcome exact = decode(data, p, pl.data.size());
      EXPECT_EQ(exact.result, lzma_success);
      EXPECT_TRUE(exact.written == pl.data) << "output differs";

      if (end_marker) {
        // Room beyond the real size: the end marker stops the loop.
        const outcome roomy = decode(data, p, pl.data.size() + 100);
        EXPECT_EQ(roomy.result, lzma_success);
        EXPECT_TRUE(roomy.written == pl.data);
      }

      // Bytes after the stream are ignored; the first data byte is never used.
      bytes padded = data;
      padded.insert(padded.end(), 16, 0xC3);
      padded[0] ^= 0xFF;
      const outcome more = decode(padded, p, pl.data.size());
      EXPECT_EQ(more.result, lzma_success);
      EXPECT_TRUE(more.written == pl.data);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(props, liblzma_round_trip, testing::ValuesIn(liblzma_props),
                         [](const testing::TestParamInfo<props>& info) { return name_of(info.param); });

// Every cut of a stream: the data error until the bytes that the decoder needs
// are there, with a prefix of the output written that grows with the cut; from
// there on success with the whole output.
TEST(lzma_cut, every_cut_of_a_liblzma_stream) {
  const bytes& text = payloads()[0].data;
  const bytes& binary = payloads()[1].data;
  const struct {
    props p;
    bytes in;
    bool end_marker;
  } cases[] = {{{1, 2, 2}, prefix(text, 3000), false},
               {{1, 2, 2}, prefix(text, 3000), true},
               {{0, 4, 4}, prefix(binary, 4000), false},
               {{4, 0, 0}, prefix(binary, 2000), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(name_of(c.p) + (c.end_marker ? " with end marker" : ""));
    const bytes data = liblzma_encode(c.in, c.p, c.end_marker);
    size_t last_written = 0, needed = data.size() + 1;
    for (size_t cut = 0; cut <= data.size(); cut++) {
      const outcome o = decode(prefix(data, cut), c.p, c.in.size());
      ASSERT_TRUE(o.written == prefix(c.in, o.written.size())) << "cut " << cut;
      ASSERT_GE(o.written.size(), last_written) << "cut " << cut;
      last_written = o.written.size();
      if (o.result == lzma_success) {
        needed = std::min(needed, cut);
        ASSERT_EQ(o.written.size(), c.in.size()) << "cut " << cut;
      } else {
        ASSERT_EQ(needed, data.size() + 1) << "data error at cut " << cut << " after success at " << needed;
      }
    }
    // Without an end marker the decoder needs every byte; with one and the
    // exact size it stops before the marker.
    if (c.end_marker)
      EXPECT_LT(needed, data.size());
    else
      EXPECT_EQ(needed, data.size());
  }
}

// ---- op_encoder streams -----------------------------------------------------------

class op_round_trip : public testing::TestWithParam<props> {};

TEST_P(op_round_trip, random_operations) {
  const props p = GetParam();
  op_encoder e(p.lc, p.lp, p.pb);
  random_ops(e, p.lc * 25 + p.lp * 5 + p.pb, 3000);
  const bytes data = e.finish();
  ASSERT_EQ(data.size(), e.needed());
  const outcome o = decode(data, p, e.output().size());
  EXPECT_EQ(o.result, lzma_success);
  EXPECT_TRUE(o.written == e.output());
}

INSTANTIATE_TEST_SUITE_P(props, op_round_trip, testing::ValuesIn(corner_props),
                         [](const testing::TestParamInfo<props>& info) { return name_of(info.param); });

// Every cut of an op_encoder stream stops exactly after the last operation whose
// bytes are all there.
TEST(lzma_cut, every_cut_keeps_the_earlier_operations) {
  const props p{2, 1, 2};
  op_encoder e(p.lc, p.lp, p.pb);
  random_ops(e, 99, 300);
  const bytes data = e.finish();
  for (size_t cut = 0; cut < data.size(); cut++) {
    size_t expect = 0;
    for (const auto& m : e.marks())
      if (m.need <= cut) expect = m.out;
    const outcome o = decode(prefix(data, cut), p, e.output().size());
    ASSERT_EQ(o.result, lzma_data_error) << "cut " << cut;
    ASSERT_EQ(o.written.size(), expect) << "cut " << cut;
    ASSERT_TRUE(o.written == prefix(e.output(), expect)) << "cut " << cut;
  }
}

class op_stream : public testing::TestWithParam<op_case> {};

TEST_P(op_stream, decodes_as_coded) {
  const op_case& c = GetParam();
  for (props p : {props{0, 0, 0}, props{1, 2, 2}, props{8, 4, 4}}) {
    SCOPED_TRACE(name_of(p));
    const crafted_stream s = c.encode(p);
    // Room for the output and a little more: the decode must stop in it.
    const outcome o = decode(s.data, p, s.out_size, s.written.size() + 64);
    EXPECT_EQ(o.result, c.result);
    EXPECT_TRUE(o.written == s.written) << "wrote " << o.written.size() << " bytes, expected " << s.written.size();
  }
}

INSTANTIATE_TEST_SUITE_P(ops, op_stream, testing::ValuesIn(op_cases()), ByName());

// Every short distance against every length up to 40, whole and cut by
// out_size: the copy gives what a copy byte by byte gives.
TEST(lzma_copy, distances_and_lengths) {
  const props p{0, 0, 0};
  for (uint32_t distance = 1; distance <= 20; distance++) {
    for (uint32_t length = 2; length <= 40; length++) {
      op_encoder e(p.lc, p.lp, p.pb);
      e.literals("0123456789abcdefghij");
      e.match(distance, length);
      e.literal('#');
      const bytes data = e.finish();
      for (size_t out_size : {e.output().size(), e.output().size() - 1 - length / 2}) {
        const outcome o = decode(data, p, out_size);
        ASSERT_EQ(o.result, lzma_success);
        ASSERT_TRUE(o.written == prefix(e.output(), out_size)) << "distance " << distance << " length " << length;
      }
    }
  }
}

TEST(lzma_range_decoder, init_needs_five_bytes) {
  op_encoder e(3, 0, 2);
  const bytes data = e.finish();  // no operation: the five bytes of the start
  ASSERT_EQ(data.size(), 5u);
  EXPECT_EQ(decode(data, {3, 0, 2}, 0).result, lzma_success);
  for (size_t cut = 0; cut < 5; cut++) {
    EXPECT_EQ(decode(prefix(data, cut), {3, 0, 2}, 0).result, lzma_data_error);
    EXPECT_TRUE(decode(prefix(data, cut), {3, 0, 2}, 8).written.empty());
  }
}

// The output is complete but the last bit left rc_range below 2^24 and the
// input is used up: rc_finish gives the data error. One more byte of any value
// makes it pass, unread.
TEST(lzma_range_decoder, finish_needs_the_byte_of_one_more_normalisation) {
  const props p{0, 0, 0};
  op_encoder e(p.lc, p.lp, p.pb);
  for (uint32_t i = 0; e.output().empty() || e.range() >= (1u << 24); i++) e.literal(static_cast<uint8_t>(i * 37));
  const bytes data = e.finish();
  ASSERT_EQ(e.marks().back().need, data.size() - 1);
  const outcome cut = decode(prefix(data, data.size() - 1), p, e.output().size());
  EXPECT_EQ(cut.result, lzma_data_error);
  EXPECT_TRUE(cut.written == e.output());
  for (uint8_t last : {0x00, 0x5A, 0xFF}) {
    bytes twin = prefix(data, data.size() - 1);
    twin.push_back(last);
    const outcome o = decode(twin, p, e.output().size());
    EXPECT_EQ(o.result, lzma_success);
    EXPECT_TRUE(o.written == e.output());
  }
}

// The same test after an end marker: the loop's end by the marker goes
// through rc_finish too.
TEST(lzma_range_decoder, finish_follows_an_end_marker) {
  const props p{1, 2, 2};
  for (uint32_t seed = 0;; seed++) {
    op_encoder e(p.lc, p.lp, p.pb);
    for (uint32_t i = 0; i <= seed % 7; i++) e.literal(static_cast<uint8_t>(seed * 11 + i));
    e.end_marker(2 + seed % 40);
    if (e.range() >= (1u << 24)) continue;
    const bytes data = e.finish();
    const outcome cut = decode(prefix(data, data.size() - 1), p, 1000);
    EXPECT_EQ(cut.result, lzma_data_error);
    EXPECT_TRUE(cut.written == e.output());
    const outcome whole = decode(data, p, 1000);
    EXPECT_EQ(whole.result, lzma_success);
    EXPECT_TRUE(whole.written == e.output());
    break;
  }
}

// Damaged data: whatever it decodes to, nothing outside the buffers is
// touched (sanitizer builds check every access; here the output's guard).
TEST(lzma_range_decoder, garbage_stays_inside_the_buffers) {
  std::mt19937 rng(3);
  for (int i = 0; i < 300; i++) {
    const props p{uint32_t(rng() % 9), uint32_t(rng() % 5), uint32_t(rng() % 5)};
    if (p.lc + p.lp > 7 && i % 10) continue;
    bytes input(rng() % 3000);
    for (auto& b : input) b = static_cast<uint8_t>(rng() % 4 ? rng() : 0);
    const uint32_t out_size = rng() % 5000;
    bytes out(out_size + 64, 0xEE);
    std::vector<lzma_prob> workspace(lzma_workspace_cells(p.lc, p.lp));
    lzma_decode_into(input.data(), input.data() + input.size(), p.lc, p.lp, p.pb, out_size, out.data(),
                     workspace.data());
    for (size_t k = out_size; k < out.size(); k++) ASSERT_EQ(out[k], 0xEE) << "guard byte " << k - out_size;
  }
}

TEST(lzma_workspace, size_and_fill) {
  const struct {
    uint32_t lc, lp, cells;
  } cases[] = {{0, 0, 2614}, {1, 2, 7990}, {3, 0, 7990}, {0, 4, 14134}, {4, 0, 14134}, {8, 4, 3147574}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lc) + "," + std::to_string(c.lp));
    ASSERT_EQ(lzma_workspace_cells(c.lc, c.lp), c.cells);
    std::vector<lzma_prob> ws(c.cells + 1, 0xDEADBEEF);
    lzma_workspace_init(ws.data(), c.lc, c.lp);
    EXPECT_EQ(std::count(ws.begin(), ws.end() - 1, 1024u), c.cells);
    EXPECT_EQ(ws.back(), 0xDEADBEEF);
  }
}

}  // namespace
