// What libjpeg holds beside the picture while it decodes a JPEG whose
// picture comes in more than one scan.
#pragma once

#include <cstddef>
#include <string_view>

// The bytes of the coefficient buffer libjpeg keeps for the whole picture of
// a progressive JPEG, or of one whose first scan does not hold every
// component: it decodes every scan into that buffer before any row comes
// out. Zero for a JPEG decoded row by row, and for bytes that are not a
// JPEG with a readable frame header and first scan header.
std::size_t JpegCoefficientBytes(std::string_view jpeg);
