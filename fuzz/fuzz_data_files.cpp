// Fuzz target: the binary data-file readers and the token-column reader on arbitrary bytes. The
// first byte chooses the reader (value table, named record list, saved state table, token columns);
// the rest is the file. Files whose counts ask for many objects cost the most per input.
#include "fuzz/data_readers_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  return run_reader(1 + data[0] % 4, data + 1, size - 1);
}
