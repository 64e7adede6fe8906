#pragma once

#include "platform/base/Geometry.h"
#include "platform/base/TColor.h"

class QPainter;

enum class TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };

// Draws width rings inside rect, top and left edges in topLeft, bottom and right in bottomRight,
// and shrinks rect by them.
void frame3D(QPainter& painter, TRect& rect, TColor topLeft, TColor bottomRight, int width);

// A bevel of the given kind: lowered shows the shadow on top, raised the highlight.
void drawBevel(QPainter& painter, TRect& rect, TPanelBevel bevel, int width);
