// Pieces shared between host/fs_common.cpp and the per-host file-system implementations.
#pragma once
#include <vector>

#include "host/fs.h"

namespace kx::fs {
// Every entry of a folder except "." and ".."; false when the folder cannot be read.
bool list_dir(const std::string& dir, std::vector<Entry>* out);
void sort_entries(std::vector<Entry>& v);
}  // namespace kx::fs
