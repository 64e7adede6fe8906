#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBitmap;
class TImageList;

// The program's own pictures, embedded in the executable and read through our own readers.

// The bytes of an embedded file, by its name in the resources ("default.bmp"). EFOpenError when
// there is no such file.
std::vector<std::uint8_t> embeddedFile(const std::string& name);

// The picture the "Original Image" pane shows at start: 240 x 180, 8 bits per pixel.
std::unique_ptr<TBitmap> loadDefaultPicture();

// Adds the six toolbar icons with their masks, in image-index order.
void addToolbarPictures(TImageList* list);
