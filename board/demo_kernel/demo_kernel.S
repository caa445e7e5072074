// Demo kernel: stands in for the carried kernel. Runs at the kernel load
// address from its first byte: 0x400 zero bytes (no-operation instructions), a
// jump to its entry, the checksum word. Clears its zero-initialised data,
// reports over the UART what it was handed, checks the checksum of its own
// bytes and ends with break. No stack: every routine is a leaf.
#include "board/demo_kernel/demo_kernel.h"
#include "loader/memory_map.h"

        .set    noreorder
        .set    noat

        .section .text.head, "ax", @progbits
        .globl  _start
_start:
        .fill   0x400, 1, 0
        j       entry
        nop
        .globl  checksum_value
checksum_value:                         // at DEMO_KERNEL_CHECKSUM_OFFSET
        .word   0

        .text
entry:
        // What we were handed, before anything changes it.
        move    $s0, $a0
        move    $s1, $a1
        move    $s2, $a2
        move    $s3, $a3
        move    $s4, $sp
        mfc0    $s5, $12                // Status
        mfc0    $s6, $16                // Config

        // Zero-initialised data first, as a real kernel does.
        la      $t0, bss_start
        la      $t1, bss_end
1:      beq     $t0, $t1, 2f
        nop
        sw      $zero, 0($t0)
        b       1b
        addiu   $t0, $t0, 4
2:      la      $t0, boot_record
        sw      $s0, 0($t0)
        sw      $s1, 4($t0)
        sw      $s2, 8($t0)
        sw      $s3, 12($t0)
        sw      $s4, 16($t0)
        sw      $s5, 20($t0)
        andi    $t1, $s6, 7
        sw      $t1, 24($t0)

        la      $a0, text_hello
        bal     puts
        nop
        la      $s7, boot_record
        la      $s6, labels
        li      $s5, 7
3:      move    $a0, $s6                // "a0=" ... one label per word
        bal     puts
        nop
        lw      $a0, 0($s7)
        bal     puthex
        nop
        addiu   $s7, $s7, 4
        addiu   $s5, $s5, -1
        // Labels are 16 bytes each.
        bnez    $s5, 3b
        addiu   $s6, $s6, 16
        la      $a0, text_eol
        bal     puts
        nop

        // Checksum: h = h * 31 + word over all whole words but the checksum
        // word, then h = h * 31 + byte over the bytes after the last whole word.
        li      $t0, KERNEL_LOAD_ADDRESS
        la      $t1, image_end
        li      $t2, ~3
        and     $t2, $t1, $t2           // end of the whole words
        la      $t3, checksum_value
        li      $v0, DEMO_KERNEL_CHECKSUM_SEED
4:      beq     $t0, $t2, 6f
        nop
        beq     $t0, $t3, 5f
        lw      $t4, 0($t0)
        sll     $t5, $v0, 5
        subu    $v0, $t5, $v0
        addu    $v0, $v0, $t4
5:      b       4b
        addiu   $t0, $t0, 4
6:      beq     $t0, $t1, 7f
        nop
        lbu     $t4, 0($t0)
        sll     $t5, $v0, 5
        subu    $v0, $t5, $v0
        addu    $v0, $v0, $t4
        b       6b
        addiu   $t0, $t0, 1
7:      lw      $t4, 0($t3)
        la      $a0, text_good
        beq     $v0, $t4, 8f
        nop
        la      $a0, text_bad
8:      bal     puts
        nop
        break
9:      b       9b
        nop

// puts(a0): sends the NUL-terminated text at a0. Uses t6-t9.
puts:
        li      $t8, UART_BASE
1:      lbu     $t6, 0($a0)
        beqz    $t6, 3f
        nop
2:      lw      $t9, UART_LSR($t8)
        andi    $t9, $t9, UART_LSR_THRE
        beqz    $t9, 2b
        nop
        sw      $t6, UART_THR($t8)
        b       1b
        addiu   $a0, $a0, 1
3:      jr      $ra
        nop

// puthex(a0): sends a0 as eight lower-case hexadecimal digits. Uses t6-t9, v1.
puthex:
        li      $t8, UART_BASE
        li      $v1, 8
1:      srl     $t6, $a0, 28
        sltiu   $t7, $t6, 10
        bnez    $t7, 2f
        addiu   $t6, $t6, '0'
        addiu   $t6, $t6, 'a' - '0' - 10
2:      lw      $t9, UART_LSR($t8)
        andi    $t9, $t9, UART_LSR_THRE
        beqz    $t9, 2b
        nop
        sw      $t6, UART_THR($t8)
        sll     $a0, $a0, 4
        addiu   $v1, $v1, -1
        bnez    $v1, 1b
        nop
        jr      $ra
        nop

        .section .rodata, "a"
text_hello:
        .asciz  "Demo kernel: running\r\n"
text_eol:
        .asciz  "\r\n"
text_good:
        .asciz  "Demo kernel: checksum good\r\n"
text_bad:
        .asciz  "Demo kernel: checksum bad\r\n"
        .balign 16
labels:                                 // 16 bytes each, in boot_record order
        .asciz  "a0="
        .balign 16
        .asciz  " a1="
        .balign 16
        .asciz  " a2="
        .balign 16
        .asciz  " a3="
        .balign 16
        .asciz  " sp="
        .balign 16
        .asciz  " status="
        .balign 16
        .asciz  " k0="
        .balign 16

        .bss
        .balign 4
boot_record:                            // a0-a3, sp, Status, Config K0
        .space  28
        .space  228                     // room that the clear covers
