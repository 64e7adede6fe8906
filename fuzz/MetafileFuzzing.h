#pragma once

// What the metafile fuzz targets share: a GUI application for the font database, and Load
// followed by drawing over purple into a bitmap of at most 256 x 256 pixels, as Copy does.
#include "platform/base/Exceptions.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TMetafile.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

inline void startFuzzingApplication(int* argc, char*** argv)
{
    // Text needs the font database of a GUI application; no display is used.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);
}

inline void loadAndDrawMetafile(std::span<const std::uint8_t> bytes)
{
    try {
        TMetafile metafile;
        metafile.LoadFromBytes(bytes);
        const int width = std::clamp(metafile.Width(), 1, 256);
        const int height = std::clamp(metafile.Height(), 1, 256);
        TBitmap bitmap;
        bitmap.SetWidth(width);
        bitmap.SetHeight(height);
        bitmap.Canvas()->Brush()->SetColor(clPurple);
        bitmap.Canvas()->FillRect(Rect(0, 0, width, height));
        bitmap.Canvas()->StretchDraw(Rect(0, 0, width, height), &metafile);
    } catch (const Exception&) {
    }
}
