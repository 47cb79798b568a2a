// Process entry of the game program.
#include "boot/startup.h"

#ifdef _WIN32
#include <windows.h>
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdline, int show) {
  return kestr_WinMain(instance, nullptr, cmdline, show);
}
#else
int main() { return kestr_WinMain(nullptr, nullptr, nullptr, 5); }
#endif
