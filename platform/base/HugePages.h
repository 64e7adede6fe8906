#pragma once

#include <cstddef>

// Memory of its own, zeroed, 2 MiB aligned and a whole number of 2 MiB long, which the system
// lays out in 2 MiB pages where it offers them on request. Each such page comes in one fault
// instead of 512, and unmapping gives the memory back at once.
struct HugePageArea {
    void* start = nullptr;
    std::size_t length = 0;
};

// At least size bytes; an empty area (null start) when the system has no room.
HugePageArea mapHugePageArea(std::size_t size) noexcept;
void unmapHugePageArea(HugePageArea area) noexcept;
