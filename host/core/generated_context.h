// Implemented by the sources that the build generates from desktop-dist and the host's
// configuration (library marquill_context).
#pragma once

#include "app_context.h"
#include "file_table.h"

namespace marquill {

// The embedded file table: its entries point into the program's own read-only data.
FileTable embedded_file_table();

// Assembles the complete context around the given table. Throws only when a fixed value does
// not parse (version text, window label) or memory runs out.
AppContext make_generated_context(FileTable files);

}  // namespace marquill
