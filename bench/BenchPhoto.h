#pragma once
// A photo-like picture for the benchmarks: smooth gradients with sensor-like noise, so encoded
// sizes and codec times behave like a photo's.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "uEngineTypes.h"

namespace vellumo::bench {

inline TRGBImage MakePhoto(int AWidth, int AHeight, unsigned ASeed = 7) {
  TRGBImage image{AWidth, AHeight, std::vector<std::uint8_t>(std::size_t(AWidth) * AHeight * 3)};
  std::mt19937 rng(ASeed);
  std::normal_distribution<double> noise(0, 6);
  for (int y = 0; y < AHeight; ++y) {
    std::uint8_t* row = image.Row(y);
    for (int x = 0; x < AWidth; ++x) {
      const double fx = double(x) / AWidth, fy = double(y) / AHeight;
      const double base[3] = {60 + 150 * fx, 80 + 120 * fy, 120 + 80 * std::sin(6.28 * (fx + fy))};
      for (int c = 0; c < 3; ++c) {
        row[x * 3 + c] = static_cast<std::uint8_t>(std::clamp(base[c] + noise(rng), 0.0, 255.0));
      }
    }
  }
  return image;
}

}  // namespace vellumo::bench
