# console_printf(format, ...): hands lp_Print the variable argument words in
# place. Under the o32 calling convention every caller reserves 16 bytes at
# the bottom of its outgoing argument area for a0-a3, and any stack
# arguments follow them at 16(sp) on. Storing a1-a3 into their reserved
# slots therefore makes the words after the format one array of consecutive
# 32-bit words starting at 4(sp), in call order, with nothing copied. A
# va_list would rest on the compiler's own layout of its va_list type; the
# reserved slots are the convention itself. The call to lp_Print is a tail
# jump, so lp_Print returns straight to our caller and needs no frame here.
	.section .text.console_printf,"ax",@progbits
	.globl	console_printf
	.type	console_printf, @function
	.set	push
	.set	noreorder
	.set	nomips16
	.align	2
console_printf:
	sw	$5, 4($sp)
	sw	$6, 8($sp)
	sw	$7, 12($sp)
	j	lp_Print
	addiu	$5, $sp, 4
	.set	pop
	.size	console_printf, .-console_printf
