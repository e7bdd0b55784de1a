// Writes the fuzzer's seed corpus: photo-sized pictures (256 x 256 and up) in the forms libjpeg
// reads (baseline, progressive, grayscale, CMYK, restart markers, arithmetic coding, optimised
// tables, no end marker), two of them carrying what cameras write: EXIF with a maker note, GPS and
// an embedded thumbnail, XMP, a comment and an RGB colour profile larger than 4 KB. So the fuzzer
// starts from valid files of every kind, each big enough for the encoders' output to outgrow its
// first buffer. Usage: make_seeds FOLDER
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>
#include <libexif/exif-data.h>

#include "uJpegDestination.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Marker {
  int code;  // JPEG_APP0 + n or JPEG_COM; JPEG_APP0 + 2 is an ICC profile (chunked by libjpeg)
  Bytes data;
};

struct Seed {
  const char* name;
  int width, height, components;
  J_COLOR_SPACE space;
  int quality;
  bool progressive, arithmetic, optimize, dropEnd;
  int restartRows;
  int sampling;  // luma sampling factor in both directions (1: 4:4:4, 2: 4:2:0)
  std::vector<Marker> markers;
};

struct ErrorState {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Smooth gradients with a little noise: photo-like, and small enough to stay under the fuzzer's
// input size limit.
Bytes Pixels(const Seed& s) {
  Bytes px(static_cast<std::size_t>(s.width) * s.height * s.components);
  unsigned noise = 12345;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      for (int c = 0; c < s.components; ++c) {
        noise = noise * 1103515245u + 12345u;
        const double v = 128 + 70 * std::sin(0.05 * x + c) + 40 * std::cos(0.04 * y * (c + 1)) + (noise >> 29);
        px[(static_cast<std::size_t>(y) * s.width + x) * s.components + c] =
            static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return px;
}

bool Encode(const Seed& s, Bytes& out) {
  jpeg_compress_struct cinfo;
  ErrorState err;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorState*>(c->err)->jump, 1); };
  vellumo::TJpegDestination dest;
  const Bytes px = Pixels(s);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  dest.Attach(&cinfo);
  cinfo.image_width = static_cast<JDIMENSION>(s.width);
  cinfo.image_height = static_cast<JDIMENSION>(s.height);
  cinfo.input_components = s.components;
  cinfo.in_color_space = s.space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, s.quality, TRUE);
  cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = s.sampling;
  if (s.progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = s.arithmetic ? TRUE : FALSE;
  cinfo.optimize_coding = s.optimize ? TRUE : FALSE;
  cinfo.restart_in_rows = s.restartRows;
  jpeg_start_compress(&cinfo, TRUE);
  for (const Marker& m : s.markers) {
    if (m.code == JPEG_APP0 + 2)
      jpeg_write_icc_profile(&cinfo, m.data.data(), static_cast<unsigned>(m.data.size()));
    else
      jpeg_write_marker(&cinfo, m.code, m.data.data(), static_cast<unsigned>(m.data.size()));
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&px[static_cast<std::size_t>(cinfo.next_scanline) * s.width * s.components]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  out = std::move(dest.bytes);
  jpeg_destroy_compress(&cinfo);
  if (s.dropEnd) out.resize(out.size() - 2);
  return true;
}

// A profile's bytes, the profile closed (empty when there is none or it cannot be saved).
Bytes SavedAndClosed(cmsHPROFILE profile) {
  Bytes bytes;
  cmsUInt32Number size = 0;
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
  }
  if (profile) cmsCloseProfile(profile);
  return bytes;
}

// An RGB display profile whose three tone curves are tables of 1024 entries each: about 6.5 KB,
// as many cameras' and editors' profiles are.
Bytes RgbProfile() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curves[3];
  for (int c = 0; c < 3; ++c) {
    std::vector<cmsUInt16Number> table(1024);
    for (std::size_t i = 0; i < table.size(); ++i)
      table[i] = static_cast<cmsUInt16Number>(65535.0 * std::pow(i / 1023.0, 2.2 + 0.05 * c) + 0.5);
    curves[c] = cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(table.size()), table.data());
  }
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  for (cmsToneCurve* c : curves) cmsFreeToneCurve(c);
  return SavedAndClosed(profile);
}

// A grey profile with a gamma curve, as grey photos from editors carry one.
Bytes GreyProfile() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE profile = curve ? cmsCreateGrayProfile(&white, curve) : nullptr;
  if (curve) cmsFreeToneCurve(curve);
  return SavedAndClosed(profile);
}

// EXIF as a camera writes it: make, model, orientation, dates, exposure, pixel dimensions, a GPS
// position, a maker note and an embedded thumbnail. Payload with the "Exif\0\0" header.
Bytes CameraExif(int orientation, int width, int height, const Bytes& thumbnail) {
  ExifData* data = exif_data_new();
  exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  const ExifByteOrder order = EXIF_BYTE_ORDER_INTEL;
  auto entry = [&](ExifIfd ifd, int tag, ExifFormat format, unsigned components) {
    ExifEntry* e = exif_entry_new();
    e->tag = static_cast<ExifTag>(tag);
    e->format = format;
    e->components = components;
    e->size = exif_format_get_size(format) * components;
    e->data = static_cast<unsigned char*>(std::calloc(e->size, 1));
    exif_content_add_entry(data->ifd[ifd], e);
    exif_entry_unref(e);
    return e;
  };
  auto ascii = [&](ExifIfd ifd, int tag, const char* text) {
    ExifEntry* e = entry(ifd, tag, EXIF_FORMAT_ASCII, static_cast<unsigned>(std::strlen(text) + 1));
    std::memcpy(e->data, text, e->size);
  };
  auto rational = [&](ExifIfd ifd, int tag, std::vector<ExifRational> values) {
    ExifEntry* e = entry(ifd, tag, EXIF_FORMAT_RATIONAL, static_cast<unsigned>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) exif_set_rational(e->data + 8 * i, order, values[i]);
  };
  ascii(EXIF_IFD_0, EXIF_TAG_MAKE, "Canon");
  ascii(EXIF_IFD_0, EXIF_TAG_MODEL, "Canon EOS 5D Mark IV");
  exif_set_short(entry(EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, 1)->data, order,
                 static_cast<ExifShort>(orientation));
  ascii(EXIF_IFD_0, EXIF_TAG_DATE_TIME, "2024:06:01 12:34:56");
  exif_set_short(entry(EXIF_IFD_0, EXIF_TAG_IMAGE_WIDTH, EXIF_FORMAT_SHORT, 1)->data, order, static_cast<ExifShort>(width));
  exif_set_long(entry(EXIF_IFD_0, EXIF_TAG_IMAGE_LENGTH, EXIF_FORMAT_LONG, 1)->data, order, static_cast<ExifLong>(height));
  ascii(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2024:06:01 12:34:56");
  rational(EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, {{1, 250}});
  rational(EXIF_IFD_EXIF, EXIF_TAG_FNUMBER, {{56, 10}});
  exif_set_short(entry(EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS, EXIF_FORMAT_SHORT, 1)->data, order, 400);
  exif_set_long(entry(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, EXIF_FORMAT_LONG, 1)->data, order, static_cast<ExifLong>(width));
  exif_set_short(entry(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, EXIF_FORMAT_SHORT, 1)->data, order, static_cast<ExifShort>(height));
  // A Canon maker note: one directory of two entries (values inline).
  {
    const unsigned char note[] = {2, 0,                                             // two entries
                                  0x06, 0x00, 2, 0, 4, 0, 0, 0, 'I', 'M', 'G', 0,   // image type "IMG"
                                  0x10, 0x00, 4, 0, 1, 0, 0, 0, 0x50, 0x03, 0, 0x80,  // model id
                                  0, 0, 0, 0};                                      // no next directory
    ExifEntry* e = entry(EXIF_IFD_EXIF, EXIF_TAG_MAKER_NOTE, EXIF_FORMAT_UNDEFINED, sizeof note);
    std::memcpy(e->data, note, sizeof note);
  }
  ascii(EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE_REF, "N");
  rational(EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE, {{59, 1}, {54, 1}, {3012, 100}});
  ascii(EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE_REF, "E");
  rational(EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE, {{10, 1}, {45, 1}, {1234, 100}});
  if (!thumbnail.empty()) {
    data->data = static_cast<unsigned char*>(std::malloc(thumbnail.size()));
    std::memcpy(data->data, thumbnail.data(), thumbnail.size());
    data->size = static_cast<unsigned>(thumbnail.size());
  }
  unsigned char* buffer = nullptr;
  unsigned size = 0;
  exif_data_save_data(data, &buffer, &size);
  Bytes result(buffer, buffer + size);
  std::free(buffer);
  exif_data_unref(data);
  return result;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Xmp() {
  return Text(std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
              "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
              "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
              " xmp:Rating=\"4\" xmp:CreatorTool=\"Camera firmware 1.2\"><dc:title><rdf:Alt>"
              "<rdf:li xml:lang=\"x-default\">Harbour at dusk</rdf:li></rdf:Alt></dc:title></rdf:Description>"
              "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);

  // The embedded thumbnail a camera puts into its EXIF: a small baseline JPEG.
  Bytes thumbnail;
  Encode({"", 80, 60, 3, JCS_RGB, 70, false, false, false, false, 0, 2, {}}, thumbnail);
  const Bytes profile = RgbProfile();
  const std::vector<Marker> camera = {{JPEG_APP0 + 1, CameraExif(6, 320, 256, thumbnail)},
                                      {JPEG_APP0 + 1, Xmp()},
                                      {JPEG_APP0 + 2, profile},
                                      {JPEG_COM, Text("Harbour at dusk, handheld")}};
  const std::vector<Marker> cameraUpright = {{JPEG_APP0 + 1, CameraExif(1, 256, 320, thumbnail)},
                                             {JPEG_APP0 + 2, profile},
                                             {JPEG_APP0 + 1, Xmp()},
                                             {JPEG_COM, Text("Quay, second try")}};

  // Mirrored (streamed, each row turned round), and large enough in coefficients for the
  // streamed decode to give rows back behind its output.
  const std::vector<Marker> cameraMirrored = {{JPEG_APP0 + 1, CameraExif(2, 640, 480, thumbnail)}};

  const Seed seeds[] = {
      {"camera-progressive.jpg", 320, 256, 3, JCS_RGB, 85, true, false, false, false, 0, 2, camera},
      {"camera-baseline.jpg", 256, 320, 3, JCS_RGB, 85, false, false, false, false, 0, 2, cameraUpright},
      {"baseline.jpg", 288, 256, 3, JCS_RGB, 90, false, false, false, false, 0, 2, {}},
      // Saved at the quality of the fuzzer's first run: the smaller encode keeps its tables.
      {"baseline-q50.jpg", 264, 248, 3, JCS_RGB, 50, false, false, false, false, 0, 2, {}},
      {"baseline-444.jpg", 256, 256, 3, JCS_RGB, 75, false, false, false, false, 0, 1, {}},
      {"progressive.jpg", 256, 272, 3, JCS_RGB, 90, true, false, false, false, 0, 2, {}},
      {"gray.jpg", 256, 256, 1, JCS_GRAYSCALE, 85, false, false, false, false, 0, 1, {}},
      // Written grey by the smaller encoder, its grey profile with it.
      {"gray-progressive-profile.jpg", 296, 264, 1, JCS_GRAYSCALE, 80, true, false, false, false, 0, 1,
       {{JPEG_APP0 + 2, GreyProfile()}}},
      {"cmyk.jpg", 256, 256, 4, JCS_CMYK, 80, false, false, false, false, 0, 1, {}},
      {"cmyk-progressive.jpg", 256, 256, 4, JCS_CMYK, 80, true, false, false, false, 0, 1, {}},
      {"mirrored-progressive-444.jpg", 640, 480, 3, JCS_RGB, 40, true, false, false, false, 0, 1, cameraMirrored},
      {"restarts.jpg", 256, 256, 3, JCS_RGB, 80, false, false, false, false, 1, 2, {}},
      {"arithmetic.jpg", 256, 256, 3, JCS_RGB, 85, false, true, false, false, 0, 2, {}},
      {"arithmetic-progressive.jpg", 256, 256, 3, JCS_RGB, 85, true, true, false, false, 0, 2, {}},
      {"optimized.jpg", 272, 256, 3, JCS_RGB, 95, false, false, true, false, 0, 2, {}},
      {"no-end-marker.jpg", 256, 256, 3, JCS_RGB, 90, true, false, false, true, 0, 2, {}},
  };
  int written = 0;
  for (const Seed& s : seeds) {
    Bytes bytes;
    if (!Encode(s, bytes)) continue;  // a libjpeg built without arithmetic coding, say
    std::FILE* f = std::fopen((folder / s.name).c_str(), "wb");
    if (!f) return 1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ++written;
  }
  std::printf("%d seed files in %s (colour profile %zu bytes)\n", written, folder.c_str(), profile.size());
  return written > 0 ? 0 : 1;
}
