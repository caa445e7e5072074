// Layout of the demo kernel shared by its source and the build step that
// seals it: the checksum word follows the 0x400 zero bytes and the jump.
#pragma once

#define DEMO_KERNEL_CHECKSUM_OFFSET 0x408
#define DEMO_KERNEL_CHECKSUM_SEED 0x811c9dc5
