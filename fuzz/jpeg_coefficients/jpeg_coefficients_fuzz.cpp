// Any bytes as the start of a JPEG: the reader stays within them and gives
// whole 8 x 8 blocks of 16-bit coefficients, no more than 255 components of
// the largest picture a frame header can name could take.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mapview/JpegCoefficients.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::size_t bytes =
      JpegCoefficientBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  // Sides of at most 65535 pixels, rounded up to sampling units of up to 15
  // blocks of 8.
  constexpr std::uint64_t kBlocksPerSide = (65535 + 7) / 8 + 15;
  constexpr std::uint64_t kMost = 255 * kBlocksPerSide * kBlocksPerSide * 128;
  if (bytes % 128 != 0 || bytes > kMost) std::abort();
  return 0;
}
