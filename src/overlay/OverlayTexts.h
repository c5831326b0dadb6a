#pragma once
// Ids of the overlay's undo items and whiteboard page texts in the string table.
#include "platform/StringTable.h"

namespace pavix::overlay {

enum : unsigned {
    IDS_MENU_UNDO = 720,
    IDS_MENU_REDO = 721,
    IDS_PAGE_N_OF_M = 722, // %1 the page, %2 the number of pages
    IDS_PAGE_LIMIT = 723,  // %1 the most pages there can be
};

} // namespace pavix::overlay
