// The probability workspace: the adaptive bit models of one decode, as a flat
// array of cells in memory that the caller provides.
#pragma once
#include <cstdint>

// Probability cell: the chance, in units of 1/2048, that the next bit is 0.
using lzma_prob = uint32_t;
constexpr uint32_t prob_bits = 11;
constexpr lzma_prob prob_one = 1u << prob_bits;

// The groups, by their first cell. Cell 0 of a tree is never used.
constexpr uint32_t match_flag_probs = 0;     // 16 x lzma_state + pos_state
constexpr uint32_t rep_flag_probs = 192;     // lzma_state
constexpr uint32_t rep0_select_probs = 204;  // lzma_state
constexpr uint32_t rep1_select_probs = 216;  // lzma_state
constexpr uint32_t rep2_select_probs = 228;  // lzma_state
constexpr uint32_t short_rep_probs = 240;    // 16 x lzma_state + pos_state
constexpr uint32_t dist_slot_probs = 432;    // four 6-bit trees, by min(len_code, 3)
constexpr uint32_t dist_mid_probs = 688;     // the reverse trees of slots 4 to 13
constexpr uint32_t dist_align_probs = 802;   // one 4-bit reverse tree
constexpr uint32_t match_len_probs = 818;    // length coder of new matches
constexpr uint32_t rep_len_probs = 1332;     // length coder of long repeats
constexpr uint32_t literal_probs = 1846;     // 1 << (lc + lp) literal coders

// A length coder, from its first cell.
constexpr uint32_t len_first_flag = 0;
constexpr uint32_t len_second_flag = 1;
constexpr uint32_t len_short_probs = 2;     // 3-bit trees, by pos_state
constexpr uint32_t len_middle_probs = 130;  // 3-bit trees, by pos_state
constexpr uint32_t len_long_probs = 258;    // one 8-bit tree

// A literal coder: the plain 8-bit tree, then one tree for each match bit.
constexpr uint32_t literal_coder_cells = 768;

constexpr uint32_t lzma_workspace_cells(uint32_t lc, uint32_t lp) {
  return literal_probs + (literal_coder_cells << (lc + lp));
}

// Sets every cell to one half.
[[gnu::always_inline]] inline void lzma_workspace_init(lzma_prob* workspace, uint32_t lc, uint32_t lp) {
  const uint32_t count = lzma_workspace_cells(lc, lp);
  for (uint32_t i = 0; i < count; ++i) workspace[i] = prob_one / 2;
}
