// The neighbours' table.
#include "input/neighbours.h"

#include "app/settings.h"

namespace input {

Neighbours RealNeighbours() {
  return Neighbours{&app::MenuOpen, &kestr_InGame, &kestr_QuitPad, &kestr_InstantStep, &kestr_PadMenuCombo};
}

Neighbours& neighbours() {
  static Neighbours n = RealNeighbours();
  return n;
}

}  // namespace input
