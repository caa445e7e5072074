# shellcheck shell=bash
# What the scripts that make images share. Sourced, with $top set to the tree.

cross=mips-linux-gnu-

fail() {
  echo "${0##*/}: $*" >&2
  exit 1
}

# absolute VARIABLE...: the paths survive a cd, and no tool takes one for an option.
absolute() {
  local name
  for name; do
    [[ ${!name} == /* ]] || printf -v "$name" '%s/%s' "$PWD" "${!name}"
  done
}

# link SCRIPT LD_ARGUMENTS...: links by a script that includes loader/memory_map.h.
link() {
  "${cross}cpp" -P -undef -I "${top:?}" "$1" -o script.ld
  "${cross}ld" -EB -T script.ld "${@:2}"
}

# wrap FILE OBJECT SECTION,FLAGS [OBJCOPY_OPTIONS...]: the file's bytes as an object's one section.
wrap() {
  "${cross}objcopy" -I binary -O elf32-tradbigmips -B mips --rename-section ".data=$3" "${@:4}" "$1" "$2"
}

# symbol ELF NAME: its value.
symbol() {
  echo $((0x$("${cross}nm" "$1" | awk -v name="$2" '$3 == name { print $1 }') & 0xffffffff))
}

# sizes LOADER_LINK: the bytes of code, of texts and of the stream.
sizes() {
  local texts stream
  texts=$(symbol "$1" code_end) stream=$(symbol "$1" payload_start)
  echo $((texts - $(symbol "$1" startup))) $((stream - texts)) $(($(symbol "$1" payload_end) - stream))
}

# An executable's companions, then the executable itself.
output_suffixes=(.lzma .loader.bin .loader.elf .elf)

# remove_outputs OUT.elf INPUT...: removes the executable and its companions, so
# that a failure later on leaves nothing stale to flash. Refuses, with nothing
# changed, when one of them is an input or no regular file.
remove_outputs() {
  local outputs=() suffix output input
  for suffix in "${output_suffixes[@]}"; do outputs+=("${1%.elf}$suffix"); done
  for output in "${outputs[@]}"; do
    if [[ -L $output || (-e $output && ! -f $output) ]]; then fail "will not replace $output: not a regular file"; fi
    for input in "${@:2}"; do
      if [[ $input -ef $output ]]; then fail "will not replace $output: it is an input"; fi
    done
  done
  rm -f -- "${outputs[@]}"
}
