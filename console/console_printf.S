// console_printf(format, ...). Under the o32 convention a caller reserves
// slots for a0-a3 right below its stack arguments. Storing a1-a3 there makes
// the words after the format one array from 4(sp) on, with nothing copied.
// lp_Print returns straight to our caller.
        .section .text.console_printf, "ax", @progbits
        .set    noreorder
        .align  2
        .globl  console_printf
        .ent    console_printf
console_printf:
        sw      $a1, 4($sp)
        sw      $a2, 8($sp)
        sw      $a3, 12($sp)
        j       lp_Print
        addiu   $a1, $sp, 4
        .end    console_printf
