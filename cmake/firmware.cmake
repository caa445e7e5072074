# The firmware build: this tree again, with the cross toolchain. Each target
# waits for the one before it, since all three run in the same folder.

# The loader's code.
include(ExternalProject)
ExternalProject_Add(firmware
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${FIRMWARE_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mips-linux-gnu.cmake
    -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
    -DHOST_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target loader_code
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

# And the demo kernel.
add_custom_target(firmware_demo COMMAND ${CMAKE_COMMAND} --build ${FIRMWARE_DIR} --target demo_kernel VERBATIM)
add_dependencies(firmware_demo firmware demo_kernel_seal)

# And what only the tests and the benchmark need.
add_custom_target(firmware_all ALL COMMAND ${CMAKE_COMMAND} --build ${FIRMWARE_DIR} VERBATIM)
add_dependencies(firmware_all firmware_demo packer)
