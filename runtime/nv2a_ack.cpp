#include "runtime/nv2a_ack.h"

bool xbox_Nv2aAckStart(uint8_t*, size_t* registers) {
  if (registers) *registers = 0;
  return false;
}
void xbox_Nv2aAckStop() {}
