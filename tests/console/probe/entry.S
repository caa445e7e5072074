// Entry of the console probe: a stack, then probe_main. The break shows that
// it returned.
#include "loader/memory_map.h"

        .text
        .set    noreorder
        .globl  probe_entry
probe_entry:
        li      $sp, LOADER_LINK_BASE
        jal     probe_main
        nop
        break
