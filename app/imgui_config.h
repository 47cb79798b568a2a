// Build configuration of Dear ImGui for this program: a failed library check goes through a
// replaceable handler (the default reports it and aborts; tests make it throw).
#pragma once

namespace app {
using ImguiAssertHandler = void (*)(const char* expr, const char* file, int line);
extern ImguiAssertHandler g_imgui_assert;
}  // namespace app

#define IM_ASSERT(e) ((e) ? (void)0 : app::g_imgui_assert(#e, __FILE__, __LINE__))
