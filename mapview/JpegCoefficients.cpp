#include "mapview/JpegCoefficients.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct CComponent {
  unsigned h = 1, v = 1;  // sampling factors
};

struct CFrame {
  unsigned width = 0, height = 0;
  bool progressive = false;
  std::vector<CComponent> components;
};

unsigned Byte(std::string_view data, std::size_t at) {
  return static_cast<unsigned char>(data[at]);
}

unsigned Word(std::string_view data, std::size_t at) {
  return Byte(data, at) << 8 | Byte(data, at + 1);
}

// Start-of-frame markers: every 0xC0-0xCF but the table markers DHT, JPG and
// DAC. The progressive ones are 0xC2, 0xC6, 0xCA and 0xCE.
bool IsFrameMarker(unsigned marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

unsigned CeilDiv(std::uint64_t a, std::uint64_t b) {
  return static_cast<unsigned>((a + b - 1) / b);
}

}  // namespace

std::size_t JpegCoefficientBytes(std::string_view jpeg) {
  if (jpeg.size() < 4 || Byte(jpeg, 0) != 0xFF || Byte(jpeg, 1) != 0xD8) return 0;
  CFrame frame;
  bool framed = false;
  std::size_t at = 2;
  for (;;) {
    // A marker is 0xFF, any number of fill bytes 0xFF, then its code; a
    // decoder skips anything else between segments.
    while (at < jpeg.size() && Byte(jpeg, at) != 0xFF) ++at;
    while (at < jpeg.size() && Byte(jpeg, at) == 0xFF) ++at;
    if (at + 3 > jpeg.size()) return 0;
    const unsigned marker = Byte(jpeg, at++);
    if (marker == 0xD9) return 0;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x00) continue;
    const unsigned length = Word(jpeg, at);
    if (length < 2 || at + length > jpeg.size()) return 0;
    const std::string_view segment = jpeg.substr(at + 2, length - 2);
    at += length;
    if (IsFrameMarker(marker)) {
      // libjpeg refuses a second frame header.
      if (framed || segment.size() < 6) return 0;
      frame.height = Word(segment, 1);
      frame.width = Word(segment, 3);
      const unsigned count = Byte(segment, 5);
      if (count == 0 || segment.size() < 6 + 3 * std::size_t{count}) return 0;
      frame.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      for (unsigned i = 0; i < count; ++i) {
        const unsigned sampling = Byte(segment, 6 + 3 * i + 1);
        frame.components.push_back({std::max(1u, sampling >> 4), std::max(1u, sampling & 15)});
      }
      framed = true;
    } else if (marker == 0xDA) {
      if (!framed || segment.empty()) return 0;
      const bool buffered = frame.progressive || Byte(segment, 0) < frame.components.size();
      if (!buffered || frame.width == 0 || frame.height == 0) return 0;
      unsigned hMax = 1, vMax = 1;
      for (const CComponent& c : frame.components) {
        hMax = std::max(hMax, c.h);
        vMax = std::max(vMax, c.v);
      }
      // One array of 8 x 8 blocks of 16-bit coefficients per component, its
      // sides rounded up to whole sampling units, as libjpeg makes them.
      std::size_t bytes = 0;
      for (const CComponent& c : frame.components) {
        const std::uint64_t across =
            CeilDiv(CeilDiv(std::uint64_t{frame.width} * c.h, 8 * hMax), c.h) * std::uint64_t{c.h};
        const std::uint64_t down =
            CeilDiv(CeilDiv(std::uint64_t{frame.height} * c.v, 8 * vMax), c.v) * std::uint64_t{c.v};
        bytes += static_cast<std::size_t>(across * down * 64 * 2);
      }
      return bytes;
    }
  }
}
