// The pictures the progress dialog shows beside the operation, drawn in
// code: 134 the folders being walked, 135 documents going into the
// database, 136 the index being packed, 137 the vocabulary being built.
#pragma once

#include <QPixmap>

namespace qelix::creator::dialog {

inline constexpr int kFirstBitmap = 134;
inline constexpr int kLastBitmap = 137;
inline constexpr int kBitmapSize = 48;

// A null pixmap for a number outside kFirstBitmap..kLastBitmap.
QPixmap CreatorBitmap(int number);

}  // namespace qelix::creator::dialog
