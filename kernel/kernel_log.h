// The kernel's own log file (xbox_kernel.log).
#pragma once

enum XboxLogLevel { kLogError = 0, kLogWarn = 1, kLogInfo = 2, kLogDebug = 3, kLogTrace = 4 };

extern int g_log_level;

// Opens the log (path from XBOX_KERNEL_LOG, level from XBOX_LOG_LEVEL); called by xbox_kernel_init.
void xbox_log_open();
// Writes the shut-down line's file end, closes the file and deletes the lock.
void xbox_log_close();
// One line: "[hh:mm:ss.mmm] LEVEL [TAG   ] message".
void xbox_log(int level, const char* tag, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
