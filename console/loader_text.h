// Message texts of the loader image. Each text gets a section of its own whose
// name sets its place (the link script sorts them by name); each starts on a
// multiple of 4 and is padded with zero bytes to the next multiple of 4, so a
// text whose length is a multiple of 4 is followed by four zero bytes.
#pragma once

#define LOADER_TEXT_SIZE(literal) ((sizeof(literal) + 3) / 4 * 4)

#define LOADER_TEXT(order, name, literal) \
  extern "C" [[gnu::section(".loader_texts." #order)]] alignas(4) const char name[LOADER_TEXT_SIZE(literal)] = literal
