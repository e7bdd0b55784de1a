// Every machine writes the same bytes: a run's shards may be encoded on different ones, and a
// result must not depend on which. The pictures come from integer arithmetic only, so they are
// the same everywhere too; the digests were taken with libjpeg-turbo 2.1.5.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "uJPEGImage.h"
#include "uLibjpegPrivate.h"

using namespace vellumo;
using namespace vellumo::test;

namespace {

// Sky-like shading, a sharp-edged dark shape, fine texture in the lower half and grain.
TRGBImage GoldenPicture(int width, int height) {
  TRGBImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  std::uint32_t state = 2463534242u;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const int grain = static_cast<int>(state % 9) - 4;
      int r = 90 + 100 * y / height, g = 140 + 60 * y / height, b = 230 - 40 * y / height;
      const int dx = x - width / 3, dy = y - height / 3;
      if (dx * dx + 2 * dy * dy < width * height / 12) r = 40, g = 35, b = 30;
      if (y > height / 2) {
        const int t = ((x * 7 + y * 3) % 23) * 3 + ((x / 2 + y) % 5) * 5;
        r = 80 + t, g = 70 + t / 2, b = 40 + t / 3;
      }
      std::uint8_t* p = image.Row(y) + x * 3;
      p[0] = static_cast<std::uint8_t>(std::clamp(r + grain, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(g + grain, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(b + grain, 0, 255));
    }
  return image;
}

// FNV-1a, 64 bits, as 16 hexadecimal digits.
std::string Digest(const TBytes& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::uint8_t c : bytes) h = (h ^ c) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

}  // namespace

// Baseline from pixels and progressive from a progressive source (re-encoded as it streams), at
// four qualities, with both encoders; grey ones from a grey stream, whole and streamed. A small picture and one above the size where the smaller
// encoder stops encoding the standard picture beside it.
TEST(GoldenBytes, TheSameBytesOnEveryMachine) {
  struct TCase {
    const char* name;
    int width, height;
    bool progressive;
    TEncoding encoding;
    int quality;
    std::size_t size;
    const char* digest;
  };
  const TCase cases[] = {
#include "golden_bytes.inc"
  };
  std::string table;
  bool allMatch = true;
  for (const TCase& c : cases) {
    if (c.encoding == ecSmaller && !LibjpegPrivateUsable()) continue;  // its own, public bytes
    SCOPED_TRACE(std::string(c.name) + (c.encoding == ecSmaller ? " smaller" : " standard") + " q" +
                 std::to_string(c.quality));
    const bool grey = std::string(c.name) == "grey";  // from a grey stream, which the smaller encoder writes grey
    const TRGBImage colour = GoldenPicture(c.width, c.height);
    const std::vector<std::uint8_t> plane = GreyPlane(colour);
    const TRGBImage pixels = grey ? GreyPicture(plane, c.width, c.height) : colour;
    TJPEGImage image;
    if (grey)
      image.LoadFromBytes(
          EncodeGrayWithLibjpeg(plane, c.width, c.height, TEncodeOptions{.quality = 95, .progressive = c.progressive}));
    else if (c.progressive)
      image.LoadFromBytes(EncodeWithLibjpeg(pixels, 95, true));
    else
      image.Assign(pixels);
    image.SetEncoding(c.encoding);
    image.SetQuality(c.quality);
    if (!c.progressive || !image.CompressStreamed()) image.Compress();
    const TBytes& bytes = image.Save();
    const std::string digest = Digest(bytes);
    // The standard encoder is plain libjpeg, byte for byte.
    if (c.encoding == ecStandard && !c.progressive) {
      EXPECT_EQ(bytes, EncodeWithLibjpeg(grey ? image.Pixels() : pixels, c.quality));
    }
    EXPECT_EQ(bytes.size(), c.size);
    EXPECT_EQ(digest, c.digest);
    allMatch = allMatch && bytes.size() == c.size && digest == c.digest;
    char line[160];
    std::snprintf(line, sizeof line, "{\"%s\", %d, %d, %s, %s, %d, %zu, \"%s\"},\n", c.name, c.width, c.height,
                  c.progressive ? "true" : "false", c.encoding == ecSmaller ? "ecSmaller" : "ecStandard", c.quality,
                  bytes.size(), digest.c_str());
    table += line;
  }
  // What to put in golden_bytes.inc when the smaller encoder changes on purpose.
  if (!allMatch) std::printf("%s", table.c_str());
}
