#pragma once

// Qt views of an image list, for the controls that hand images to Qt widgets.

class QImage;
class TCustomImageList;

// Image Index as an ARGB32 image of the list's size, fully transparent where its mask is
// white and opaque elsewhere; a null image for an index out of range.
QImage imageListImage(const TCustomImageList& list, int index);
