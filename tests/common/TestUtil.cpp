/*
 * Builds, damages, reads and checks the JPEG pictures the tests run on. Pixel makers feed libjpeg
 * through one encode path, whose errors return by longjmp and leave as exceptions, and a matching
 * decode path turns bytes back into RGB. Marker helpers then walk or splice the encoded bytes, and
 * the list of bad files is made by applying them to good encodes. EXIF payloads are written and
 * read through libexif without marker or length, which the segment splicer adds. The remaining
 * helpers handle files, temporary directories and tmpfs mounts.
 */
#include "TestUtil.h"

#include <cstdlib>
#include <cstring>

#include <libexif/exif-data.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "uJpegDestination.h"

#ifdef __linux__
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace vellumo::test {

// Paints four flat quadrants, with corners indexed 0 top left, 1 top right, 2 bottom left, 3
// bottom right. Each sample gets noise from -8 to 8 (rng() % 17 - 8) and is clamped; the fixed
// seed makes every call with the same arguments give the same pixels.
TRGBImage Quadrants(int width, int height, const Corners& corners) {
  TRGBImage img;
  img.width = width;
  img.height = height;
  img.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  std::mt19937 rng(5);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb& q = corners[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
      std::uint8_t* p = img.Row(y) + static_cast<std::size_t>(x) * 3;
      for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::clamp(q[k] + static_cast<int>(rng() % 17) - 8, 0, 255));
    }
  }
  return img;
}

// Compares the mean of a 5x5 patch near each corner, so the noise from Quadrants and coding errors
// largely average out. Patches stay two pixels off the edges: at width 100 the right one covers x
// = 93 to 97. The picture must be at least 7 pixels each way.
void ExpectCorners(const TRGBImage& img, const Corners& expected, int ATolerance) {
  for (int corner = 0; corner < 4; ++corner) {
    const int x0 = corner % 2 == 0 ? 2 : img.width - 7;
    const int y0 = corner < 2 ? 2 : img.height - 7;
    Rgb sum = {0, 0, 0};
    for (int y = y0; y < y0 + 5; ++y) {
      for (int x = x0; x < x0 + 5; ++x) {
        for (int k = 0; k < 3; ++k) sum[k] += img.Row(y)[static_cast<std::size_t>(x) * 3 + k];
      }
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(sum[k] / 25, expected[corner][k], ATolerance) << "corner " << corner << " channel " << k;
    }
  }
}

namespace {

// A plain libjpeg error manager for the helpers: errors come back through setjmp.
struct ErrorState {
  // Must stay the first member: libjpeg only knows a pointer to this manager, and ErrorExit casts
  // it back to the whole ErrorState.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The text is formatted first, while cinfo still
// holds the error's code and parameters, and then control goes back to the setjmp in RunEncode or
// RunDecode.
void ErrorExit(j_common_ptr cinfo) {
  auto* state = reinterpret_cast<ErrorState*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, state->message);
  std::longjmp(state->jump, 1);
}

// Owns everything that has to outlive a longjmp: it lives in the caller's frame, so after a
// failure the message can still be read and the destructor still releases libjpeg's memory. cinfo
// points into err, so an Encoder must stay where it was built. Zeroed cinfo makes the destroy call
// harmless even if creation never got far.
struct Encoder {
  jpeg_compress_struct cinfo{};
  ErrorState err{};
  vellumo::TJpegDestination dest;
  Encoder() {
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = ErrorExit;
  }
  ~Encoder() {
    jpeg_destroy_compress(&cinfo);
  }
};

// Runs one whole compression and returns false if libjpeg raised an error, whose text is then in
// e.err.message. Kept apart from Encode so that the jump lands in this frame and the exception is
// thrown from ordinary C++ code.
bool RunEncode(Encoder& e, const std::uint8_t* pixels, int width, int height, int components, J_COLOR_SPACE space,
               const TEncodeOptions& options) {
  if (setjmp(e.err.jump)) return false;
  jpeg_create_compress(&e.cinfo);
  // Attached only after creation, because jpeg_create_compress clears the struct apart from its
  // error manager and client data.
  e.dest.Attach(&e.cinfo);
  e.cinfo.image_width = static_cast<JDIMENSION>(width);
  e.cinfo.image_height = static_cast<JDIMENSION>(height);
  e.cinfo.input_components = components;
  e.cinfo.in_color_space = space;
  // Derives its defaults from in_color_space and input_components, so those come before it and
  // every option comes after it, or it would overwrite them.
  jpeg_set_defaults(&e.cinfo);
  if (options.ycck) jpeg_set_colorspace(&e.cinfo, JCS_YCCK);
  // Has to follow the colour space calls, which set this flag themselves for CMYK and YCCK.
  if (space == JCS_CMYK) e.cinfo.write_Adobe_marker = options.adobeMarker ? TRUE : FALSE;
  jpeg_set_quality(&e.cinfo, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&e.cinfo);
  if (options.restartRows > 0) e.cinfo.restart_in_rows = options.restartRows;
  std::vector<jpeg_scan_info> scans;
  if (options.scanPerComponent) {
    // One sequential scan for each component, carrying all 64 coefficients (0 to 63) at full
    // precision, instead of one interleaved scan.
    for (int c = 0; c < e.cinfo.num_components; ++c) scans.push_back({1, {c}, 0, 63, 0, 0});
    // libjpeg keeps this pointer rather than a copy, so it is taken after the last push_back and
    // the vector lives until compression has finished.
    e.cinfo.scan_info = scans.data();
    e.cinfo.num_scans = static_cast<int>(scans.size());
  }
  if (options.scanCount > 0) {
    // A valid progressive script of exactly scanCount scans on a one-component picture: one DC
    // scan, then each AC coefficient in its own scan, refined by successive approximation.
    const int acScans = options.scanCount - 1;
    // Shares the AC scans over the 63 coefficients, the first `extra` of them getting one more.
    // For scanCount 501: 500 AC scans, base 7, extra 59, so 59 coefficients get 8 scans and 4 get
    // 7, which is 472 + 28, plus the DC scan.
    const int base = acScans / 63, extra = acScans % 63;
    scans.push_back({1, {0}, 0, 0, 0, 0});
    for (int k = 1; k <= 63; ++k) {
      const int count = base + (k <= extra ? 1 : 0);
      for (int i = 0; i < count; ++i) {
        // Bits still held back after this scan. With count 8 the first scan has al 7 and previous
        // position 0, the next goes from 7 to 6, and the last from 1 to 0, which completes the
        // coefficient. Each refinement must start where the one before ended, or libjpeg rejects
        // the script.
        const int al = count - 1 - i;
        scans.push_back({1, {0}, k, k, i == 0 ? 0 : al + 1, al});
      }
    }
    e.cinfo.scan_info = scans.data();
    e.cinfo.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&e.cinfo, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * components;
  while (e.cinfo.next_scanline < e.cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + e.cinfo.next_scanline * stride);
    jpeg_write_scanlines(&e.cinfo, &row, 1);
  }
  jpeg_finish_compress(&e.cinfo);
  return true;
}

// Turns a libjpeg failure into an exception carrying its message; on success the bytes are moved
// out of the destination before the Encoder is destroyed.
TBytes Encode(const std::uint8_t* pixels, int width, int height, int components, J_COLOR_SPACE space,
              const TEncodeOptions& options) {
  Encoder e;
  if (!RunEncode(e, pixels, width, height, components, space, options))
    throw std::runtime_error(std::string("libjpeg encode: ") + e.err.message);
  return std::move(e.dest.bytes);
}

// The decoding twin of Encoder, with the same ownership and the same need to stay in place.
struct Decoder {
  jpeg_decompress_struct cinfo{};
  ErrorState err{};
  Decoder() {
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = ErrorExit;
  }
  ~Decoder() { jpeg_destroy_decompress(&cinfo); }
};

// Decodes to RGB at 1/denominator scale. Only errors make it return false: damage libjpeg merely
// warns about, such as a file cut short in its scan data, still gives a full-sized picture.
bool RunDecode(Decoder& d, const TBytes& bytes, int denominator, TRGBImage* out) {
  if (setjmp(d.err.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  // The source reads straight from `bytes` without copying, so the vector must stay alive and
  // unchanged until decoding ends.
  jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d.cinfo, TRUE);
  // Set after jpeg_read_header, which fills in default output settings, and before
  // jpeg_start_decompress, which fixes the output size read below.
  d.cinfo.out_color_space = JCS_RGB;
  d.cinfo.scale_num = 1;
  d.cinfo.scale_denom = static_cast<unsigned>(denominator);
  jpeg_start_decompress(&d.cinfo);
  out->width = static_cast<int>(d.cinfo.output_width);
  out->height = static_cast<int>(d.cinfo.output_height);
  out->pixels.resize(static_cast<std::size_t>(out->width) * out->height * 3);
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JSAMPROW row = out->Row(static_cast<int>(d.cinfo.output_scanline));
    jpeg_read_scanlines(&d.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

}  // namespace

// Takes the green sample of each pixel as its grey value, with no luma weighting. For a picture
// from GreyPicture, whose three channels are equal, this gives back the exact plane.
std::vector<std::uint8_t> GreyPlane(const TRGBImage& image) {
  std::vector<std::uint8_t> plane(std::size_t(image.width) * image.height);
  for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = image.pixels[i * 3 + 1];
  return plane;
}

TRGBImage GreyPicture(const std::vector<std::uint8_t>& plane, int width, int height) {
  TRGBImage image{width, height, std::vector<std::uint8_t>(plane.size() * 3)};
  for (std::size_t i = 0; i < plane.size(); ++i) image.pixels[i * 3] = image.pixels[i * 3 + 1] = image.pixels[i * 3 + 2] = plane[i];
  return image;
}

// Reads the count from the frame header: the payload holds one precision byte, two of height and
// two of width, so index 5 is the number of components. Returns 0 if there is no baseline,
// extended or progressive frame header before the scan data.
int ComponentCount(const TBytes& jpeg) {
  for (const std::uint8_t sof : {0xC0, 0xC1, 0xC2}) {
    const std::vector<TBytes> frames = SegmentsOf(jpeg, sof);
    if (!frames.empty() && frames[0].size() >= 6) return frames[0][5];
  }
  return 0;
}

// Makes a repeatable picture with detail at several scales; the seed drives both the noise and the
// phase of the waves (seed 7 gives 7 / 15, about 0.47).
TRGBImage MakePhoto(int width, int height, std::uint32_t seed) {
  TRGBImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  std::mt19937 rng(seed);
  const double phase = (seed % 97) / 15.0;
  // Smooth shading, a few textures of different fineness and a little sensor noise.
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.Row(y);
    for (int x = 0; x < width; ++x) {
      // Position from 0 to 1 across the picture; the lower bound of 1 avoids dividing by zero when
      // it is one pixel wide.
      const double u = static_cast<double>(x) / std::max(1, width - 1);
      const double v = static_cast<double>(y) / std::max(1, height - 1);
      const double texture = 18 * std::sin(0.35 * x + 0.9 * std::sin(0.07 * y + phase)) +
                             10 * std::sin(0.9 * x * std::cos(0.02 * y) + 1.3 * y) + 6 * std::sin(2.1 * x + 1.7 * y);
      const double base[3] = {
          40 + 160 * u + 30 * std::sin(6 * v + phase),
          60 + 120 * v + 25 * std::sin(9 * u * v + phase),
          170 - 110 * u * v + 30 * std::cos(5 * u + phase),
      };
      for (int c = 0; c < 3; ++c) {
        const int noise = static_cast<int>(rng() % 13) - 6;
        // Texture strength differs by channel (0.6, 0.8 and 1.0), so the detail is not purely grey
        // and the chroma planes have something to code as well.
        const double value = base[c] + texture * (0.6 + 0.2 * c) + noise;
        row[x * 3 + c] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
      }
    }
  }
  return image;
}

TBytes EncodeWithLibjpeg(const TRGBImage& image, int quality, bool progressive) {
  TEncodeOptions options;
  options.quality = quality;
  options.progressive = progressive;
  return Encode(image.pixels.data(), image.width, image.height, 3, JCS_RGB, options);
}

TBytes EncodeWithLibjpeg(const TRGBImage& image, const TEncodeOptions& options) {
  return Encode(image.pixels.data(), image.width, image.height, 3, JCS_RGB, options);
}

TBytes EncodeGrayWithLibjpeg(const std::vector<std::uint8_t>& gray, int width, int height,
                             const TEncodeOptions& options) {
  return Encode(gray.data(), width, height, 1, JCS_GRAYSCALE, options);
}

TBytes EncodeCmykWithLibjpeg(const std::vector<std::uint8_t>& cmyk, int width, int height,
                             const TEncodeOptions& options) {
  return Encode(cmyk.data(), width, height, 4, JCS_CMYK, options);
}

// Throws with libjpeg's message on an error. The Decoder and the picture belong to this frame, so
// both survive the jump inside RunDecode.
TRGBImage DecodeWithLibjpeg(const TBytes& bytes, int denominator) {
  Decoder d;
  TRGBImage image;
  if (!RunDecode(d, bytes, denominator, &image))
    throw std::runtime_error(std::string("libjpeg decode: ") + d.err.message);
  return image;
}

// Returns the index of the marker's 0xFF byte, for the first match, and throws if there is none.
// SOS itself can be found, because the match is tested before the walk stops there.
std::size_t FindMarker(const TBytes& bytes, std::uint8_t marker) {
  // Walk the segments from SOI; the entropy-coded data after SOS is not searched.
  std::size_t i = 2;
  while (i + 4 <= bytes.size() && bytes[i] == 0xFF) {
    if (bytes[i + 1] == marker) return i;
    if (bytes[i + 1] == 0xDA) break;
    // The length field counts its own two bytes but not the marker's, hence the extra 2: a length
    // of 67 moves on by 69.
    i += 2 + (static_cast<std::size_t>(bytes[i + 2]) << 8 | bytes[i + 3]);
  }
  throw std::runtime_error("marker not found");
}

// Skips the SOS marker and its header. A three-component scan header has length 12, so the data
// begins 14 bytes after the marker's 0xFF.
std::size_t EntropyStart(const TBytes& bytes) {
  const std::size_t sos = FindMarker(bytes, 0xDA);
  return sos + 2 + (static_cast<std::size_t>(bytes[sos + 2]) << 8 | bytes[sos + 3]);
}

// Each case has a name, the bytes, a text for the expected message, and a flag that is true where
// the trouble already shows in the leading or frame header bytes and false where it lies in the
// scans.
std::vector<TBadJpeg> BadJpegs() {
  const TRGBImage photo = MakePhoto(96, 64, 7);
  const TBytes baseline = EncodeWithLibjpeg(photo, 90);
  const TBytes progressive = EncodeWithLibjpeg(photo, 90, true);
  std::vector<TBadJpeg> cases;

  cases.push_back({"empty", {}, "Empty input", true});
  cases.push_back({"png named jpg", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}, "Not a JPEG file", true});

  // Keeping 60% of the bytes leaves the headers whole and ends the file inside the entropy-coded
  // data.
  TBytes truncated(baseline.begin(), baseline.begin() + static_cast<std::ptrdiff_t>(baseline.size() * 6 / 10));
  cases.push_back({"truncated", truncated, "Premature end of JPEG file", false});
  TBytes truncatedProgressive(progressive.begin(),
                              progressive.begin() + static_cast<std::ptrdiff_t>(progressive.size() * 6 / 10));
  cases.push_back({"truncated progressive", truncatedProgressive, "Premature end of JPEG file", false});

  // Stuffed 0xFF bytes read as runs of one-bits, which no standard Huffman code is.
  TBytes badHuffman = baseline;
  // Starting 200 bytes into the scan leaves the headers and the first blocks intact. The loop
  // writes 32 stuffed pairs, which is 256 one-bits in a row; without the 0x00 after it, a 0xFF
  // would be taken for a marker.
  const std::size_t start = EntropyStart(badHuffman) + 200;
  for (std::size_t i = start; i < start + 64; i += 2) {
    badHuffman[i] = 0xFF;
    badHuffman[i + 1] = 0x00;
  }
  cases.push_back({"bad huffman data", badHuffman, "Corrupt JPEG data", false});
  // A single flipped bit that makes a bad Huffman code early in a 17 KB file, where libjpeg-turbo's
  // fast decoder would read it as zeros without a warning.
  cases.push_back({"bad huffman code on the fast path", ReadFile(TestDataPath("bad_huffman_fast_path.jpg")),
                   "Corrupt JPEG data: bad Huffman code", false});

  // Offsets from here: +1 is the marker code, +2 and +3 the length, +4 the precision, +5 and +6
  // the height, +7 and +8 the width. The next three cases patch these bytes in copies of the
  // baseline file.
  const std::size_t sof = FindMarker(baseline, 0xC0);
  TBytes twelveBit = baseline;
  twelveBit[sof + 1] = 0xC1;  // extended sequential, as 12-bit files are
  twelveBit[sof + 4] = 12;
  cases.push_back({"12-bit", twelveBit, "precision 12", true});

  TBytes lossless = baseline;
  lossless[sof + 1] = 0xC3;
  cases.push_back({"lossless", lossless, "lossless", true});

  TBytes huge = baseline;  // a few KB declaring 64250 x 64250
  // 64250 is 0xFAFA, so all four bytes become 0xFA. It is below libjpeg's own limit of 65500 a
  // side, so libjpeg's dimension check alone does not refuse it.
  huge[sof + 5] = huge[sof + 7] = 64250 >> 8;
  huge[sof + 6] = huge[sof + 8] = 64250 & 0xFF;
  cases.push_back({"64250x64250", huge, "too large", true});

  std::vector<std::uint8_t> gray(16 * 16);
  for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<std::uint8_t>(i * 7);
  TEncodeOptions manyScans;
  // One more than the 500 named in the expected message; the 16x16 picture keeps so many scans
  // small.
  manyScans.scanCount = 501;
  cases.push_back({"501 scans", EncodeGrayWithLibjpeg(gray, 16, 16, manyScans), "more than 500 scans", false});
  return cases;
}

// Puts three bytes between two segments, just before the first quantisation table. None is 0xFF,
// so a decoder hunting for the next marker passes over them, while FindMarker and SegmentsOf stop
// walking there.
TBytes WithExtraneousBytes(const TBytes& jpeg) {
  TBytes out = jpeg;
  const std::size_t dqt = FindMarker(jpeg, 0xDB);
  const std::uint8_t junk[] = {0x00, 0x11, 0x22};
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(dqt), std::begin(junk), std::end(junk));
  return out;
}

// Looks at every byte pair instead of walking segments, so it also finds markers between and
// inside scans, such as restarts. Matches within a segment's payload, for example an embedded
// thumbnail, count too.
std::vector<std::size_t> FindAllMarkers(const TBytes& bytes, std::uint8_t marker) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == marker) found.push_back(i);
  return found;
}

// A non-empty VELLUMO_TEST_DATA overrides the directory built in at compile time; an empty one
// counts as unset.
std::filesystem::path TestDataPath(const std::string& name) {
  const char* dir = std::getenv("VELLUMO_TEST_DATA");
  return std::filesystem::path(dir && *dir ? dir : VELLUMO_TEST_DATA_DIR) / name;
}

void WriteFile(const std::filesystem::path& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Throws if the file cannot be opened; an empty file gives an empty vector.
TBytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Mounting is tried only as root on Linux; otherwise fMounted becomes false there and the
// directory is left as an ordinary one. The options string goes to tmpfs as it is.
TmpfsMount::TmpfsMount(const std::filesystem::path& where, const char* options) : fWhere(where) {
  std::filesystem::create_directories(where);
#ifdef __linux__
  fMounted = ::geteuid() == 0 && ::mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0;
#else
  (void)options;
#endif
}

TmpfsMount::~TmpfsMount() {
#ifdef __linux__
  // A lazy unmount detaches the tree at once even if a file on it is still open.
  if (fMounted) ::umount2(fWhere.c_str(), MNT_DETACH);
#endif
}

// Returns false when nothing was mounted, so a test can tell that the read-only state was not
// reached.
bool TmpfsMount::RemountReadOnly() {
#ifdef __linux__
  return fMounted && ::mount("tmpfs", fWhere.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
#else
  return false;
#endif
}

TempDir::TempDir() {
  // Shared by all instances in the process and seeded from the system, so that test processes
  // running side by side pick different names.
  static std::mt19937_64 rng{std::random_device{}()};
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    char name[40];
    std::snprintf(name, sizeof name, "vellumo-test-%016llx", static_cast<unsigned long long>(rng()));
    fPath = base / name;
    // create_directory returns false if the name already exists, and then another is drawn, so a
    // directory is never shared. Other failures throw and end the loop.
    if (std::filesystem::create_directory(fPath)) break;
  }
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(fPath, ec);
}

// Builds a little-endian EXIF payload holding just the fields that are set; zero sizes, zero
// orientation and an empty thumbnail are left out. The result has no segment marker or length, as
// WithSegments adds both.
TBytes MakeExif(const TExifFields& fields) {
  ExifData* data = exif_data_new();
  exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  const ExifByteOrder order = EXIF_BYTE_ORDER_INTEL;
  auto add = [&](ExifIfd ifd, ExifTag tag) {
    ExifEntry* e = exif_entry_new();
    // Added before it is initialised, because libexif looks up the byte order through the entry's
    // parent. The content takes its own reference, so after the unref the entry lives as long as
    // `data` and the returned pointer stays usable.
    exif_content_add_entry(data->ifd[ifd], e);
    exif_entry_initialize(e, tag);
    exif_entry_unref(e);
    return e;
  };
  if (fields.orientation > 0) exif_set_short(add(EXIF_IFD_0, EXIF_TAG_ORIENTATION)->data, order, fields.orientation);
  if (fields.pixelWidth > 0) {
    exif_set_long(add(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION)->data, order, fields.pixelWidth);
    exif_set_long(add(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION)->data, order, fields.pixelHeight);
  }
  if (fields.gps) {
    // GPSLatitudeRef "N" as an ASCII entry made by hand (libexif does not initialise GPS tags).
    ExifEntry* e = exif_entry_new();
    e->tag = static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF);
    e->format = EXIF_FORMAT_ASCII;
    e->components = 2;
    e->size = 2;
    // Allocated with malloc because libexif's default allocator releases it with free when the
    // entry goes; the thumbnail buffer below follows the same rule.
    e->data = static_cast<unsigned char*>(malloc(2));
    e->data[0] = 'N';
    e->data[1] = 0;
    exif_content_add_entry(data->ifd[EXIF_IFD_GPS], e);
    exif_entry_unref(e);
  }
  if (!fields.thumbnail.empty()) {
    data->data = static_cast<unsigned char*>(malloc(fields.thumbnail.size()));
    std::memcpy(data->data, fields.thumbnail.data(), fields.thumbnail.size());
    data->size = static_cast<unsigned int>(fields.thumbnail.size());
  }
  unsigned char* buffer = nullptr;
  unsigned int size = 0;
  // Allocates the buffer and leaves it to the caller, so it is copied into the result and then
  // freed.
  exif_data_save_data(data, &buffer, &size);
  TBytes result(buffer, buffer + size);
  free(buffer);
  exif_data_unref(data);
  return result;
}

// Reads back the fields MakeExif writes. An absent number comes back as 0 and an absent thumbnail
// as empty.
TExifFields ReadExif(const TBytes& payload) {
  TExifFields fields;
  ExifData* data = exif_data_new_from_data(payload.data(), static_cast<unsigned int>(payload.size()));
  if (!data) return fields;
  const ExifByteOrder order = exif_data_get_byte_order(data);
  auto number = [&](ExifIfd ifd, ExifTag tag) -> int {
    ExifEntry* e = exif_content_get_entry(data->ifd[ifd], tag);
    if (!e) return 0;
    // Pixel dimensions may be stored as SHORT or LONG, so the entry's own format decides how many
    // bytes are read.
    return e->format == EXIF_FORMAT_SHORT ? exif_get_short(e->data, order) : static_cast<int>(exif_get_long(e->data, order));
  };
  fields.orientation = number(EXIF_IFD_0, EXIF_TAG_ORIENTATION);
  fields.pixelWidth = number(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION);
  fields.pixelHeight = number(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION);
  fields.gps = exif_content_get_entry(data->ifd[EXIF_IFD_GPS], static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF)) != nullptr;
  if (data->data) fields.thumbnail.assign(data->data, data->data + data->size);
  exif_data_unref(data);
  return fields;
}

// Inserts the segments in the given order straight after the two SOI bytes, ahead of all existing
// ones.
TBytes WithSegments(const TBytes& jpeg, const std::vector<TSegment>& segments) {
  TBytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const TSegment& s : segments) {
    // Includes the two length bytes themselves: a 5014-byte payload gives 5016, written as 0x13
    // 0x98. The field has 16 bits, so a payload may have at most 65533 bytes.
    const std::size_t length = s.payload.size() + 2;
    out.push_back(0xFF);
    out.push_back(s.marker);
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
    out.insert(out.end(), s.payload.begin(), s.payload.end());
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Collects the payloads of every matching segment before the first scan, without marker and length
// bytes: a frame header of length 17 yields 15 bytes. The result is empty if none matches.
// Declared lengths must fit within the file.
std::vector<TBytes> SegmentsOf(const TBytes& jpeg, std::uint8_t marker) {
  std::vector<TBytes> found;
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const std::uint8_t code = jpeg[pos + 1];
    if (code == 0xDA || code == 0xD9) break;
    const std::size_t length = (std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
    if (code == marker) found.emplace_back(jpeg.begin() + pos + 4, jpeg.begin() + pos + 2 + length);
    pos += 2 + length;
  }
  return found;
}

}  // namespace vellumo::test
