// Hooks of translations generated with call tracing, and the console's debug-output service.
#pragma once
#include <cstdint>

// Entry and exit of a traced function: a trace line (RECOMP_TRACE_BUDGET lines at most), or with
// RECOMP_TRACE_PROFILE only an entry count per function and a periodic hottest-first report.
void recomp_trace_enter(const char* name, uint32_t va);
void recomp_trace_exit(const char* name, uint32_t va);
void recomp_trace_esp(const char* text, const char* where);
// The translation of the console's debug-service interrupt (int 0x2D).
void recomp_debug_service(uint32_t service, uint32_t argument);
// Prints the entry-count report now (also registered to run at exit in profile mode).
void recomp_trace_profile_report();

// Test seam: forget the switches read once, the budget and the profile table.
void recomp_trace_reset_for_tests();
