// The report of `mods-tree`, which the launcher reads. Rows of tab-separated cells:
//
//   mod    name  1|0  label  note  parts ("romfs-only", "code+romfs", or empty for code alone)
//   file   path  1|0  note
//   patch  key   1|0  label  note
//   state  the patches' fingerprint, and an empty cell; or "error" and the reason
#pragma once

#include "mods/mod_folder.h"

namespace ks::pchtxt {

using Row = std::vector<std::string>;

Result<std::vector<std::string>> print_tree(const Path& mods_folder,
                                            const std::optional<Path>& main,
                                            const ModSettings& settings);

// Each cell with its runs of white space made one blank, and none at its ends.
Row squeeze_cells(const Row& cells);

// One line a row, whatever the cells hold.
std::vector<std::string> report_lines(const std::vector<Row>& rows);

}  // namespace ks::pchtxt
