// Entry from the boot monitor. Runs wherever the segment was loaded, without
// a stack: sets the processor state, copies the loader image to its link
// base when it runs elsewhere, zeroes the state block, sets the stack and
// jumps to boot_main at its link address. a0-a3 are never touched.
#include "loader/cache.h"
#include "loader/memory_map.h"

#define CP0_COUNT    $9
#define CP0_COMPARE  $11
#define CP0_STATUS   $12
#define CP0_CAUSE    $13
#define CP0_CONFIG   $16
#define CP0_WATCHLO  $18
#define CP0_WATCHHI  $19

        .section .text.entry, "ax", @progbits
        .set    noreorder
        .set    noat
        .globl  startup
        .ent    startup
startup:
        mtc0    $zero, CP0_WATCHLO
        mtc0    $zero, CP0_WATCHHI
        mtc0    $zero, CP0_CAUSE

        // Status: CU0 set; KSU, ERL, EXL and IE cleared; the rest kept.
        mfc0    $t0, CP0_STATUS
        li      $t1, 0x1000001f
        or      $t0, $t0, $t1
        xori    $t0, $t0, 0x1f
        mtc0    $t0, CP0_STATUS
        ehb

        // Config: K0 = 3, cacheable write-back.
        mfc0    $t0, CP0_CONFIG
        li      $t1, 0xfffffff8
        and     $t0, $t0, $t1
        ori     $t0, $t0, 3
        mtc0    $t0, CP0_CONFIG
        nop

        mtc0    $zero, CP0_COUNT
        mtc0    $zero, CP0_COMPARE
        ehb

        // Run offset: where this code runs minus where it is linked.
        la      $t0, .Lreference_point
        bal     .Lreference_point
        nop
.Lreference_point:
        subu    $t1, $ra, $t0
        beqz    $t1, .Limage_in_place
        nop

        // Copy the link range word by word: source = link base + offset.
        li      $t2, LOADER_LINK_BASE
        addu    $t3, $t2, $t1
        la      $t4, loader_state
.Lcopy_word:
        lw      $t5, 0($t3)
        sw      $t5, 0($t2)
        addiu   $t2, $t2, 4
        slt     $t6, $t2, $t4
        bnez    $t6, .Lcopy_word
        addiu   $t3, $t3, 4

        // Make the copy visible to instruction fetch; the end is exclusive.
        li      $t2, LOADER_LINK_BASE & ~(CACHE_LINE_SIZE - 1)
        li      $t5, ~(CACHE_LINE_SIZE - 1)
        and     $t4, $t4, $t5
.Lwalk_line:
        beq     $t2, $t4, .Lwalk_done
        nop
        cache   CACHE_HIT_WRITEBACK_INVALIDATE_D, 0($t2)
        cache   CACHE_HIT_INVALIDATE_I, 0($t2)
        b       .Lwalk_line
        addiu   $t2, $t2, CACHE_LINE_SIZE
.Lwalk_done:
        sync

.Limage_in_place:
        // Zero the eight state words.
        la      $t2, loader_state
        addiu   $t4, $t2, LOADER_STATE_SIZE
.Lzero_word:
        sw      $zero, 0($t2)
        addiu   $t2, $t2, 4
        bne     $t2, $t4, .Lzero_word
        nop

        la      $sp, loader_stack_top - LOADER_STACK_RESERVE
        la      $t0, boot_main
        jr      $t0
        nop
        .end    startup
