// The receiver dispatchers pick a receiver by kind through jump tables of the image. Where a
// table's address and its case labels are known they are listed here and the table is read;
// otherwise the kind selects the bodies in their code order (the program's receiver objects,
// then the secondary handler, then the primary handler).
#pragma once
#include "guest/gx.h"

namespace game::script {
struct ReceiverTable {
  gx::va table = 0;         // 0: not known
  gx::va labels[5] = {};    // case labels in the bodies' code order
};
enum ReceiverDispatcher { kDispatchAdd, kDispatchRemove, kDispatchFile, kDispatchWord, kDispatchCount };
extern ReceiverTable g_receiver_tables[kDispatchCount];
}  // namespace game::script
