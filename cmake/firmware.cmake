# Builds the firmware: this tree again, with the cross toolchain, fed with the
# host tools it needs (the packer, the demo kernel's checksum step).
include(ExternalProject)
ExternalProject_Add(firmware
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/firmware
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mips-linux-gnu.cmake
    -DHOST_BIN_DIR=${CMAKE_BINARY_DIR}/bin
    -DKERNEL_IMAGE=${KERNEL_IMAGE}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS host_tools)
