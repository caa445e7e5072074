# Entry of the console probe: a stack, then probe_main, which never returns.
	.section .text.entry,"ax",@progbits
	.globl	probe_entry
	.set	push
	.set	noreorder
probe_entry:
	lui	$sp, 0x8080
	jal	probe_main
	nop
	break
	.set	pop
