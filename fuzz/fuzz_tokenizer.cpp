// Fuzz target: the text tokenizer on arbitrary text (with step backs): it must stay inside its text,
// keep its token inside the record and come to the end. Each input is the text itself.
#include "fuzz/data_readers_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return run_reader(0, data, size); }
