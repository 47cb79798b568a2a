// A model's companion light list named from the model's name: the input is the model name and the
// override text. The built name always fits its 256-byte buffer and nothing past it changes.
#include "fuzz/scene_models_fuzz.h"

using namespace scene_fuzz;

GX_DECL(0002BFF0);
GX_DECL(00027F50);
GX_DECL(0002B420);
GX_DECL(000283A0);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup_once(), true);
  (void)ready;
  if (size < 2 || size > 2048) return 0;
  setup();
  size_t split = data[0] % size;
  std::string name(reinterpret_cast<const char*>(data + 1), split ? split - 1 : 0);
  std::string over(reinterpret_cast<const char*>(data + (split ? split : 1)), size - (split ? split : 1));
  name = name.substr(0, name.find('\0'));
  over = over.substr(0, over.find('\0')).substr(0, 255);
  std::memcpy(hp(0x2CA7A4), "lights", 7);
  std::memcpy(hp(0x2CA79C), ".lgt", 5);
  std::memcpy(hp(0x30FC44), "world", 6);
  std::memcpy(hp(0x30FE44), over.c_str(), over.size() + 1);
  if (data[0] & 1) st<u8>(0x30FE44, 0);
  for (u32 i = 0; i < 16; i += 4) st<u32>(0x30F730 + 256 + i, kCanary);
  va m = call(sub_0002BFF0, 0);
  check(m != 0);
  va text = heap_alloc(static_cast<u32>(name.size()) + 1);
  std::memcpy(hp(text), name.c_str(), name.size() + 1);
  call(sub_00027F50, m, text);
  if (data[0] & 2) st<u32>(0x310044, m);
  va built = call(sub_000283A0, m);
  check(built == 0x30F730);
  check(strlen_g(built, 257) < 256);
  call(sub_0002B420, m);
  for (u32 i = 0; i < 16; i += 4) check(ld<u32>(0x30F730 + 256 + i) == kCanary);
  canaries_intact();
  return 0;
}
