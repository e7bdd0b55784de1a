// What keeping a photo's metadata costs: the engine's Process at quality 80 on a 6-megapixel photo
// without any metadata, and on the same photo carrying a typical camera's EXIF (with GPS and an
// embedded thumbnail), a colour profile, XMP and a comment, with "keep metadata" off and on.
// Prints the best time of each and the ratios to the photo without metadata (goal: below 1.02).
//
//   bench_metadata [--reps N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <libexif/exif-data.h>

#include "BenchPhoto.h"
#include "uJPEGCompressor.h"
#include "uJPEGImage.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vellumo::TBytes;

namespace {

// Gives the compressed bytes in memory. Both the full-size photo and the EXIF thumbnail are made
// through here.
TBytes Encode(const vellumo::TRGBImage& image, int quality) {
  vellumo::TJPEGImage jpeg;
  jpeg.SetQuality(quality);
  jpeg.Assign(image);
  return jpeg.Save();
}

// A camera-like EXIF block: orientation 1, dimensions, a GPS position and a 160 x 120 thumbnail.
TBytes CameraExif(int width, int height) {
  ExifData* data = exif_data_new();
  exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
  // Returns a pointer to the entry after dropping the local reference. It stays valid because the
  // IFD took its own reference, so it may be used until data is released.
  auto add = [&](ExifIfd ifd, ExifTag tag) {
    ExifEntry* e = exif_entry_new();
    // The entry must belong to an IFD before it is initialized: libexif finds the byte order
    // through the parent and does nothing without one, which would leave the data pointer null for
    // the setters below.
    exif_content_add_entry(data->ifd[ifd], e);
    exif_entry_initialize(e, tag);
    exif_entry_unref(e);
    return e;
  };
  exif_set_short(add(EXIF_IFD_0, EXIF_TAG_ORIENTATION)->data, EXIF_BYTE_ORDER_INTEL, 1);
  exif_set_long(add(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION)->data, EXIF_BYTE_ORDER_INTEL, width);
  exif_set_long(add(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION)->data, EXIF_BYTE_ORDER_INTEL, height);
  // This entry is filled by hand, format, count and buffer included. The two components are the
  // letter N and its terminating zero.
  ExifEntry* gps = exif_entry_new();
  gps->tag = static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF);
  gps->format = EXIF_FORMAT_ASCII;
  gps->components = gps->size = 2;
  gps->data = static_cast<unsigned char*>(std::malloc(2));
  std::memcpy(gps->data, "N", 2);
  exif_content_add_entry(data->ifd[EXIF_IFD_GPS], gps);
  exif_entry_unref(gps);
  const TBytes thumb = Encode(vellumo::bench::MakePhoto(160, 120, 3), 80);
  // The thumbnail goes into a malloc block of its own because exif_data_unref frees it; a pointer
  // into the vector would be freed twice.
  data->data = static_cast<unsigned char*>(std::malloc(thumb.size()));
  std::memcpy(data->data, thumb.data(), thumb.size());
  data->size = static_cast<unsigned int>(thumb.size());
  unsigned char* buffer = nullptr;
  unsigned int size = 0;
  // libexif allocates the output and puts the Exif identifier in front, so the result can serve as
  // an APP1 payload as it is.
  exif_data_save_data(data, &buffer, &size);
  TBytes result(buffer, buffer + size);
  std::free(buffer);
  exif_data_unref(data);
  return result;
}

// The big-endian length counts its own two bytes but not the marker, so a payload may hold at most
// 65533 bytes. The profile segment below has 14 + 3144 = 3158 bytes of payload, giving 3160,
// written as 0C 58.
void AddSegment(TBytes& segments, std::uint8_t marker, const TBytes& payload) {
  const std::size_t length = payload.size() + 2;
  segments.insert(segments.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  segments.insert(segments.end(), payload.begin(), payload.end());
}

// Splices the segments in directly after the two-byte SOI marker, so jpeg must start with one. The
// compressed picture data stays byte for byte the same.
TBytes WithMetadata(const TBytes& jpeg, int width, int height) {
  TBytes segments;
  AddSegment(segments, 0xE1, CameraExif(width, height));
  // A 3 KB RGB profile (the engine copies it; nothing reads its tags).
  TBytes icc(3144);
  // The fixed seed gives the same profile bytes on every run.
  std::mt19937 rng(1);
  for (auto& b : icc) b = static_cast<std::uint8_t>(rng());
  // An ICC header starts with the profile's size, big-endian: 3144 becomes 00 00 0C 48. This and
  // the two signatures must come after the random fill, which would overwrite them.
  for (int k = 0; k < 4; ++k) icc[k] = static_cast<std::uint8_t>(icc.size() >> (24 - 8 * k));
  std::memcpy(&icc[16], "RGB ", 4);
  std::memcpy(&icc[36], "acsp", 4);
  // The identifier with its zero, then chunk number 1 of 1: the whole profile fits one segment.
  TBytes app2 = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  app2.insert(app2.end(), icc.begin(), icc.end());
  AddSegment(segments, 0xE2, app2);
  // The zero that ends the identifier is appended as a char, since inside a literal it would cut
  // the string short.
  std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" +
                    std::string(5000, ' ') + "</x:xmpmeta>";
  AddSegment(segments, 0xE1, TBytes(xmp.begin(), xmp.end()));
  const std::string comment = "Taken on holiday";
  AddSegment(segments, 0xFE, TBytes(comment.begin(), comment.end()));
  TBytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segments.begin(), segments.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Each call builds a new engine, so no run can profit from what an earlier one held in memory.
// Setup stays outside the timed span.
double TimeProcess(const std::string& path, bool keep) {
  vellumo::TJPEGCompressor engine;
  engine.SetCompressionQuality(80);
  engine.SetKeepMetadata(keep);
  const auto t0 = Clock::now();
  if (!engine.Process(path, false)) {
    std::fprintf(stderr, "Process failed on %s\n", path.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 9;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));

  const int w = 3000, h = 2000;
  // Both files share this one encode, so they differ just in the inserted segments.
  const TBytes plain = Encode(vellumo::bench::MakePhoto(w, h), 92);
  const TBytes tagged = WithMetadata(plain, w, h);
  // The clock count in the name keeps separate runs from sharing a folder.
  const fs::path dir = fs::temp_directory_path() / ("bench_metadata_" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  const std::string plainPath = (dir / "plain.jpg").string();
  const std::string taggedPath = (dir / "tagged.jpg").string();
  // The temporary stream closes at the end of the statement, so the file is complete before timing
  // starts.
  std::ofstream(plainPath, std::ios::binary).write(reinterpret_cast<const char*>(plain.data()), plain.size());
  std::ofstream(taggedPath, std::ios::binary).write(reinterpret_cast<const char*>(tagged.data()), tagged.size());

  // Interleaved, best of N: the machine's own noise hits every variant alike.
  double best[3] = {1e30, 1e30, 1e30};
  for (int r = 0; r < reps; ++r) {
    // Slots: 0 plain, 1 tagged with keep off, 2 tagged with keep on. At least one round runs, so
    // the 1e30 start values are always replaced.
    best[0] = std::min(best[0], TimeProcess(plainPath, false));
    best[1] = std::min(best[1], TimeProcess(taggedPath, false));
    best[2] = std::min(best[2], TimeProcess(taggedPath, true));
  }
  fs::remove_all(dir);

  std::printf("Process at quality 80, %dx%d, best of %d\n", w, h, reps);
  std::printf("  no metadata:                 %8.1f ms\n", best[0]);
  // Slot 0 is the base of both ratios: 101.5 ms against 100.0 ms prints 1.0150, within the goal.
  std::printf("  metadata, keep off (ICC):    %8.1f ms  ratio %.4f\n", best[1], best[1] / best[0]);
  std::printf("  metadata, keep on:           %8.1f ms  ratio %.4f\n", best[2], best[2] / best[0]);
  std::printf("  goal: ratio below 1.02\n");
  return 0;
}
