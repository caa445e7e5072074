// LZMA stream decoder: an adaptive binary range decoder under the LZMA
// decoding loop (literals, matches, repeats of the four last distances).
// The output is its own dictionary; all decoder state lives in locals of the
// one call.
#include "loader/lzma/lzma.h"

namespace {

// Groups of the probability workspace, as cell numbers from its first cell.
constexpr uint32_t match_flag_probs = 0;     // 16 x lzma_state + pos_state
constexpr uint32_t rep_flag_probs = 192;     // lzma_state
constexpr uint32_t rep0_select_probs = 204;  // lzma_state
constexpr uint32_t rep1_select_probs = 216;  // lzma_state
constexpr uint32_t rep2_select_probs = 228;  // lzma_state
constexpr uint32_t short_rep_probs = 240;    // 16 x lzma_state + pos_state
constexpr uint32_t dist_slot_probs = 432;    // four 6-bit trees, by min(len_code, 3)
constexpr uint32_t dist_mid_probs = 688;     // reverse trees of slots 4 to 13
constexpr uint32_t dist_align_probs = 802;   // reverse tree of 4 bits
constexpr uint32_t match_len_probs = 818;    // length coder of new matches
constexpr uint32_t rep_len_probs = 1332;     // length coder of long repeats
constexpr uint32_t literal_probs = 1846;     // literal coders, 768 cells each

// Parts of a length coder, from its first cell.
constexpr uint32_t len_first_flag = 0;
constexpr uint32_t len_second_flag = 1;
constexpr uint32_t len_short_probs = 2;     // 3-bit tree at 8 x pos_state
constexpr uint32_t len_middle_probs = 130;  // 3-bit tree at 8 x pos_state
constexpr uint32_t len_long_probs = 258;    // one 8-bit tree
constexpr uint32_t len_coder_cells = 514;

constexpr uint32_t literal_coder_cells = 768;

static_assert(rep_len_probs == match_len_probs + len_coder_cells, "length coders follow each other");
static_assert(literal_probs == rep_len_probs + len_coder_cells, "literal coders follow the fixed groups");

constexpr uint32_t rc_top = 1u << 24;  // rc_range below this takes one more input byte
constexpr uint32_t prob_bits = 11;     // cells count in units of 1/2048
constexpr uint32_t prob_half = 1u << (prob_bits - 1);
constexpr uint32_t adapt_shift = 5;
constexpr uint32_t adapt_limit = (1u << prob_bits) - (1u << adapt_shift) + 1;  // 2017

// Pieces of the match copy, at any address.
typedef uint64_t unaligned_u64 __attribute__((aligned(1), may_alias));
typedef uint32_t unaligned_u32 __attribute__((aligned(1), may_alias));
inline void copy8(uint8_t* dst, const uint8_t* src) {
  *reinterpret_cast<unaligned_u64*>(dst) = *reinterpret_cast<const unaligned_u64*>(src);
}
inline void copy4(uint8_t* dst, const uint8_t* src) {
  *reinterpret_cast<unaligned_u32*>(dst) = *reinterpret_cast<const unaligned_u32*>(src);
}

constexpr uint32_t workspace_cells(uint32_t lc, uint32_t lp) {
  return literal_probs + (literal_coder_cells << (lc + lp));
}

// lzma_workspace_init's fill, expanded where it is used so that the decode
// calls nothing.
[[gnu::always_inline]] inline void fill_workspace(lzma_prob* workspace, uint32_t lc, uint32_t lp) {
  const uint32_t count = workspace_cells(lc, lp);
  for (uint32_t i = 0; i < count; i++) workspace[i] = prob_half;
}

}  // namespace

// The bit operations are macros so that they expand in the decoding loop,
// with the decoder variables in registers. Each one may end the decode with
// the data error, by returning from lzma_decode_into. They are expanded in few
// places: one loop per kind of tree walk, so that the board's build stays
// small while a host compiler may still unroll the loops.

#if defined(LZMA_COUNT_BITS)
#define RC_COUNT() (lzma_bit_count++)
#else
#define RC_COUNT() ((void)0)
#endif

// One test per bit: when rc_range has dropped below 2^24, shift in one input
// byte. No byte left is the data error.
#define RC_NORMALIZE()                                    \
  do {                                                    \
    RC_COUNT();                                           \
    if (rc_range < rc_top) {                              \
      if (rc_in_ptr == rc_in_end) return lzma_data_error; \
      rc_range <<= 8;                                     \
      rc_code = (rc_code << 8) | *rc_in_ptr++;            \
    }                                                     \
  } while (0)

// Decodes one bit with the cell `cell` and adapts the cell; m becomes
// (m << 1) + bit, which is the step of a tree walk (start m at 0 for a flag).
#define RC_DECODE_BIT(cell, m)                                       \
  do {                                                               \
    lzma_prob* const rc_cell = &(cell);                              \
    RC_NORMALIZE();                                                  \
    const uint32_t rc_p = *rc_cell;                                  \
    const uint32_t rc_bound = (rc_range >> prob_bits) * rc_p;        \
    if (rc_code < rc_bound) {                                        \
      rc_range = rc_bound;                                           \
      *rc_cell = rc_p + (((1u << prob_bits) - rc_p) >> adapt_shift); \
      (m) = (m) << 1;                                                \
    } else {                                                         \
      rc_range -= rc_bound;                                          \
      rc_code -= rc_bound;                                           \
      *rc_cell = rc_p - (rc_p >> adapt_shift);                       \
      (m) = ((m) << 1) + 1;                                          \
    }                                                                \
  } while (0)

#if defined(LZMA_BRANCH_FREE_TREES)
// The same step without a branch on the bit, for the tree walks of a host
// build, whose bits are hard to predict: the range is selected (marked
// unpredictable, so that it becomes a conditional move), the code and cell
// are computed with masks made from the bit. The cell becomes p - (p >> 5) or
// p + ((2048 - p) >> 5), which is p - ((p - 2017) >> 5) shifted
// arithmetically. The board's build keeps the branch, which costs it fewer
// instructions per bit. RC_BRANCH_FREE_BIT works on rc_cell holding rc_p and
// leaves the bit in rc_bit.
#define RC_BRANCH_FREE_BIT(m)                                                    \
  RC_NORMALIZE();                                                              \
  const uint32_t rc_bound = (rc_range >> prob_bits) * rc_p;                    \
  const uint32_t rc_range1 = rc_range - rc_bound;                              \
  const uint32_t rc_bit = rc_code >= rc_bound;                                 \
  rc_range = __builtin_expect_with_probability(rc_bit, 1, 0.5) ? rc_range1 : rc_bound; \
  rc_code -= rc_bound & (0u - rc_bit);                                         \
  *rc_cell = rc_p - static_cast<uint32_t>(                                     \
                    static_cast<int32_t>(rc_p - (adapt_limit & (rc_bit - 1))) >> adapt_shift); \
  (m) = ((m) << 1) + rc_bit

#define RC_TREE_BIT(cell, m)                                                     \
  do {                                                                         \
    lzma_prob* const rc_cell = &(cell);                                        \
    const uint32_t rc_p = *rc_cell;                                            \
    RC_BRANCH_FREE_BIT(m);                                                     \
  } while (0)

// A walk of a plain or reverse tree: RC_WALK_BEGIN before the loop, then
// RC_WALK_STEP for each bit. The host build loads the two cells that the next
// bit may use while this one decodes, which keeps the load out of the chain
// from bit to bit (after the last bit they are cells of the workspace that go
// unused).
#define RC_WALK_BEGIN(tree, m) uint32_t rc_next = (tree)[m]
#define RC_WALK_STEP(tree, m)                                                    \
  do {                                                                         \
    const uint32_t rc_p0 = (tree)[2 * (m)], rc_p1 = (tree)[2 * (m) + 1];       \
    lzma_prob* const rc_cell = &(tree)[m];                                     \
    const uint32_t rc_p = rc_next;                                             \
    RC_BRANCH_FREE_BIT(m);                                                     \
    rc_next = rc_p0 ^ ((rc_p0 ^ rc_p1) & (0u - rc_bit));                       \
  } while (0)
#else
#define RC_TREE_BIT RC_DECODE_BIT
#define RC_WALK_BEGIN(tree, m) ((void)0)
#define RC_WALK_STEP(tree, m) RC_DECODE_BIT((tree)[m], m)
#endif

extern "C" {

#if defined(LZMA_COUNT_BITS)
uint64_t lzma_bit_count;
#endif

uint32_t lzma_workspace_cells(uint32_t lc, uint32_t lp) {
  return workspace_cells(lc, lp);
}

void lzma_workspace_init(lzma_prob* workspace, uint32_t lc, uint32_t lp) {
  fill_workspace(workspace, lc, lp);
}

lzma_result lzma_decode_into(const uint8_t* rc_in_ptr, const uint8_t* rc_in_end, uint32_t lc, uint32_t lp,
                             uint32_t pb, uint32_t out_size, uint8_t* out_base, lzma_prob* lzma_workspace) {
  const uint32_t pb_mask = (1u << pb) - 1;
  const uint32_t lp_mask = (1u << lp) - 1;
  const uint32_t literal_shift = 8 - lc;
  const uint32_t literal_mask = (lp_mask << 8) | 0xFF;
  fill_workspace(lzma_workspace, lc, lp);

  // rc_init: five bytes; the first is shifted out of rc_code again.
  uint32_t rc_code = 0;
  for (int i = 0; i < 5; i++) {
    if (rc_in_ptr == rc_in_end) return lzma_data_error;
    rc_code = (rc_code << 8) | *rc_in_ptr++;
  }
  uint32_t rc_range = 0xFFFFFFFF;

  uint32_t lzma_state = 0;
  uint32_t rep_dist0 = 1, rep_dist1 = 1, rep_dist2 = 1, rep_dist3 = 1;
  uint32_t out_pos = 0;
  uint32_t prev_byte = 0;

  while (out_pos < out_size) {
    const uint32_t pos_state = out_pos & pb_mask;
    lzma_prob* const state_probs = lzma_workspace + (lzma_state << 4) + pos_state;
    uint32_t flag = 0;
    RC_DECODE_BIT(state_probs[match_flag_probs], flag);

    if (flag == 0) {
      // Literal, from the coder chosen by the position and the previous byte.
      // ((out_pos & lp_mask) << lc) + (prev_byte >> literal_shift), taken in
      // one shift from the low lp bits of out_pos above the eight of prev_byte.
      const uint32_t literal_coder = (((out_pos << 8) | prev_byte) & literal_mask) >> literal_shift;
      lzma_prob* const coder = lzma_workspace + literal_probs + literal_coder_cells * literal_coder;
      uint32_t m = 1;
      if (lzma_state >= 7) {
        // After a match: while the bits agree with match_byte's, the cell is
        // 256 + 256 x match bit + m; from the first difference on the rest
        // of the byte is a plain tree walk.
        uint32_t match_byte = out_base[out_pos - rep_dist0];
        do {
          match_byte <<= 1;
          RC_TREE_BIT(coder[0x100 + (match_byte & 0x100) + m], m);
          if (((match_byte >> 8) ^ m) & 1) break;
        } while (m < 0x100);
      }
      RC_WALK_BEGIN(coder, m);
      while (m < 0x100) RC_WALK_STEP(coder, m);
      prev_byte = m & 0xFF;
      out_base[out_pos++] = static_cast<uint8_t>(prev_byte);
      lzma_state = lzma_state < 4 ? 0 : lzma_state < 10 ? lzma_state - 3 : lzma_state - 6;
      continue;
    }

    // Kind of match: rep_flag_probs and the three select groups follow each
    // other 12 cells apart, and each 1 bit goes on to the next group. After
    // `ones` of them: 0 a new match, 1 rep_dist0 (long or one byte), 2 to 4
    // rep_dist1 to rep_dist3.
    uint32_t ones = 0;
    do {
      flag = 0;
      RC_DECODE_BIT(lzma_workspace[rep_flag_probs + lzma_state + 12 * ones], flag);
      if (flag == 0) break;
    } while (++ones < 4);

    lzma_prob* len_coder = lzma_workspace + rep_len_probs;
    if (ones == 1) {
      flag = 0;
      RC_DECODE_BIT(state_probs[short_rep_probs], flag);
      if (flag == 0) {
        // One-byte repeat of rep_dist0.
        if (out_pos == 0) return lzma_data_error;
        lzma_state = lzma_state < 7 ? 9 : 11;
        prev_byte = out_base[out_pos - rep_dist0];
        out_base[out_pos++] = static_cast<uint8_t>(prev_byte);
        continue;
      }
    } else {
      // The chosen distance moves to the front. A new match shifts all four
      // like a repeat of rep_dist3, and gets its distance below.
      uint32_t chosen = rep_dist1;
      if (ones != 2) {
        chosen = rep_dist2;
        if (ones != 3) {
          chosen = rep_dist3;
          rep_dist3 = rep_dist2;
        }
        rep_dist2 = rep_dist1;
      }
      rep_dist1 = rep_dist0;
      rep_dist0 = chosen;
    }
    if (ones == 0) {
      rep_dist0 = 0;  // marks the new match until its distance is decoded
      lzma_state = lzma_state < 7 ? 7 : 10;
      len_coder = lzma_workspace + match_len_probs;
    } else {
      lzma_state = lzma_state < 7 ? 8 : 11;
    }

    // Length: its two flags side by side; 0 to 7 and 8 to 15 from a 3-bit
    // tree by pos_state, 16 to 271 from one 8-bit tree.
    uint32_t len_code = 0;
    lzma_prob* tree = len_coder + len_short_probs + (pos_state << 3);
    flag = 0;
    RC_DECODE_BIT(len_coder[len_first_flag], flag);
    if (flag != 0) {
      flag = 0;
      RC_DECODE_BIT(len_coder[len_second_flag], flag);
      tree += len_middle_probs - len_short_probs;
      len_code = 8;
      if (flag != 0) {
        tree = len_coder + len_long_probs;
        len_code = 16;
      }
    }

    {
      const uint32_t top = len_code == 16 ? 0x100 : 8;
      uint32_t m = 1;
      RC_WALK_BEGIN(tree, m);
      do RC_WALK_STEP(tree, m); while (m < top);
      len_code += m - top;
    }

    if (rep_dist0 == 0) {
      // Distance of the new match: a 6-bit slot, then for slots 4 to 13 a
      // reverse tree of (slot >> 1) - 1 bits, for 14 to 63 direct bits and a
      // reverse tree of 4.
      tree = lzma_workspace + dist_slot_probs + ((len_code < 3 ? len_code : 3) << 6);
      uint32_t dist_slot = 1;
      {
        RC_WALK_BEGIN(tree, dist_slot);
        for (int i = 0; i < 6; i++) RC_WALK_STEP(tree, dist_slot);
      }
      dist_slot -= 0x40;
      uint32_t distance = dist_slot;
      if (dist_slot >= 4) {
        uint32_t n = (dist_slot >> 1) - 1;
        distance = 2 | (dist_slot & 1);
        if (dist_slot < 14) {
          distance <<= n;
          tree = lzma_workspace + dist_mid_probs - 1 + distance - dist_slot;
        } else {
          for (n -= 4; n != 0; n--) {
            RC_NORMALIZE();
            rc_range >>= 1;
            const uint32_t rc_bit = rc_code >= rc_range;
            rc_code -= rc_range & (0u - rc_bit);
            distance = (distance << 1) | rc_bit;
          }
          distance <<= 4;
          tree = lzma_workspace + dist_align_probs;
          n = 4;
        }
        uint32_t m = 1;
        RC_WALK_BEGIN(tree, m);
        for (uint32_t i = 0; i < n; i++) {
          RC_WALK_STEP(tree, m);
          distance += (m & 1) << i;
        }
      }
      rep_dist0 = distance + 1;
      if (rep_dist0 == 0) break;  // end marker
    }

    // Copy len_code + 2 bytes from rep_dist0 back, cut at out_size. The
    // result is that of a copy byte by byte, in which a source that overlaps
    // what is being written repeats the pattern. From a distance of 8 on,
    // each 8-byte piece reads only bytes already final, so the copy goes in
    // pieces, the last one ending at the copy's end (it may write some bytes
    // again, with the same values). A shorter distance d repeats with period
    // d: once step - d bytes are written, step the first multiple of d from 8
    // on, the source can be step back.
    if (rep_dist0 > out_pos) return lzma_data_error;
    uint32_t count = len_code + 2;
    if (count > out_size - out_pos) count = out_size - out_pos;
    uint8_t* dst = out_base + out_pos;
    const uint8_t* src = dst - rep_dist0;
    out_pos += count;
    uint8_t* const end = dst + count;
    if (rep_dist0 < 8 && count >= 16) {
      uint32_t step = rep_dist0;
      while (step < 8) step += rep_dist0;
      for (uint32_t n = step - rep_dist0; n != 0; n--, count--) *dst++ = *src++;
      src = dst - step;
    }
    if (dst - src < 8 || count < 4) {
      do *dst++ = *src++; while (dst != end);
    } else if (count < 8) {
      copy4(dst, src);
      copy4(end - 4, src + count - 4);
    } else {
      for (; count > 8; count -= 8, dst += 8, src += 8) copy8(dst, src);
      copy8(end - 8, src + count - 8);
    }
    prev_byte = end[-1];
  }

  // rc_finish: the input test of one more normalisation, without the read.
  if (rc_range < rc_top && rc_in_ptr == rc_in_end) return lzma_data_error;
  return lzma_success;
}

}  // extern "C"
