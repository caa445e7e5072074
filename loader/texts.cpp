/*
 * Defines the boot flow's nine messages under fixed order numbers; the two that end without a
 * newline, "Decompressing kernel... " and "failed, ", let the next text continue the same line.
 */
#include "loader/texts.h"

#include "console/loader_text.h"

// Orders 00 and 01 are the print engine's own texts.
LOADER_TEXT(02, text_banner, "\n\nTavrook kernel loader for AR7XXX/AR9XXX\n");
LOADER_TEXT(03, text_attribution, "Copyright (C) 2026 The Tavrook loader developers\n");
LOADER_TEXT(04, text_bad_properties, "Incorrect LZMA stream properties!\n");
LOADER_TEXT(05, text_system_halted, "\nSystem halted!\n");
LOADER_TEXT(06, text_decompressing, "Decompressing kernel... ");
LOADER_TEXT(07, text_done, "done!\n");
LOADER_TEXT(08, text_failed, "failed, ");
LOADER_TEXT(09, text_data_error, "data error!\n");
LOADER_TEXT(10, text_start_line, "Starting kernel at %08x...\n\n");
