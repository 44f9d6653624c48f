#pragma once
#include <cstdint>

// The texts of a printout's hand-over to the print server and of its range of pages.
namespace StringId
{
inline constexpr uint32_t IDS_HANDING_OVER = 1310;   // "Handing the printout to %s ..."
inline constexpr uint32_t IDS_PRINT_NO_PAGES = 1311; // the page count, twice
} // namespace StringId
