// The boot flow's nine texts, in their place in the loader image.
#pragma once

extern "C" {
extern const char text_banner[];
extern const char text_attribution[];
extern const char text_bad_properties[];
extern const char text_system_halted[];
extern const char text_decompressing[];
extern const char text_done[];
extern const char text_failed[];
extern const char text_data_error[];
extern const char text_start_line[];
}
