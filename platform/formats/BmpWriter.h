#pragma once

#include "platform/formats/Dib.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Writes the bitmap as a .bmp file in its own pixel format and row order: the file header, the
// 40-byte info header (12-byte core header for a bitmap read with one), the colour masks, the
// colour table and the rows. An empty bitmap writes nothing.
std::vector<std::uint8_t> writeBmp(const Dib& dib);

// The same bytes handed to sink in order, a header block and then the rows, so that a large
// bitmap is never copied whole.
void writeBmp(const Dib& dib, const std::function<void(std::span<const std::uint8_t>)>& sink);

// The size in bytes that writeBmp produces.
std::uint64_t bmpFileSize(const Dib& dib);
