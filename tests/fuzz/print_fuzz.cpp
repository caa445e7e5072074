// libFuzzer target for lp_Print, through the scripted host port.
//
// Input: the format up to the first NUL (all of the input when there is
// none), then the bytes that argument values are drawn from (print_model.h).
// The format's NUL sits right before a PROT_NONE page, and so does each %s
// string's; the argument words are exactly the ones the format's conversions
// take, with the next word in a PROT_NONE page. Linked with
// -Wl,--wrap=lp_Output, so every piece that lp_Print hands to the output
// routine is seen on its way. Checked: the call ends only by returning at
// the end of the format or by the fatal stop (loader_stopped), no piece is
// longer than 256 bytes, the context is always 0, and the port's stores are
// those of the model.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/stop.h"
#include "tests/fuzz/print_model.h"
#include "tests/seams/scripted_port.h"
#include "tests/support/guarded.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "print_fuzz: %s\n", what.c_str());
  std::abort();
}

size_t pieces_seen = 0;

}  // namespace

extern "C" void __real_lp_Output(uint32_t context, const char* text, int32_t count);

extern "C" void __wrap_lp_Output(uint32_t context, const char* text, int32_t count) {
  if (context != 0) fail("lp_Output context " + std::to_string(context));
  if (count < 0 || count > 256) fail("piece of " + std::to_string(count) + " bytes");
  pieces_seen++;
  __real_lp_Output(context, text, count);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* const nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t format_size = nul ? static_cast<size_t>(nul - data) : size;
  const uint8_t* const pool = nul ? nul + 1 : data + size;
  const size_t pool_size = static_cast<size_t>(data + size - pool);

  guarded_buffer format(format_size + 1);
  std::memcpy(format.data(), data, format_size);
  format.data()[format_size] = 0;

  print_model::value_source values(pool, pool_size);
  const print_model::outcome want = print_model::run(format.data(), values);

  // The words, each %s string in a buffer of its own that ends at its NUL.
  std::vector<std::unique_ptr<guarded_buffer>> strings;
  guarded_buffer args(want.words.size() * sizeof(uintptr_t));
  uintptr_t* const words = reinterpret_cast<uintptr_t*>(args.data());
  for (size_t i = 0; i < want.words.size(); i++) {
    const print_model::word& w = want.words[i];
    if (w.k == print_model::kind::string) {
      strings.push_back(std::make_unique<guarded_buffer>(w.text.size() + 1));
      std::memcpy(strings.back()->data(), w.text.c_str(), w.text.size() + 1);
      words[i] = reinterpret_cast<uintptr_t>(strings.back()->data());
    } else {
      words[i] = w.value;
    }
  }

  scripted_port::reset();
  pieces_seen = 0;
  bool stopped = false;
  try {
    lp_Print(reinterpret_cast<const char*>(format.data()), words);
  } catch (const loader_stopped&) {
    stopped = true;
  }
  if (stopped != want.fatal)
    fail(stopped ? "fatal stop where the format should end" : "return where the fatal stop is due");
  if (pieces_seen == 0) fail("no piece sent, not even the end marker or the fatal text");
  const std::vector<uint32_t> got = scripted_port::stores();
  const std::vector<uint32_t> expected = print_model::stores(want);
  if (got != expected) {
    size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i]) i++;
    fail("port stores differ from the model at store " + std::to_string(i) + " of " + std::to_string(got.size()) +
         " (model " + std::to_string(expected.size()) + ")");
  }
  return 0;
}
