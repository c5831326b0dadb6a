#pragma once
// Synthesised input as the pointer objects send it: one record at a time
// through the process-wide injector, stamped with the current tick.
#include <cstdint>

namespace pavix {

// One mouse record with the given flags and dx, dy.
void SendMouseRecord(std::uint32_t flags, int dx, int dy);
// One keyboard record.
void SendKeyRecord(std::uint16_t vk, std::uint32_t flags);
// The pause between two records of one gesture.
void PauseBetweenRecords();

} // namespace pavix
