#include "uJpegMetadata.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <libexif/exif-data.h>

namespace vellumo {

namespace {

// Largest payload of one marker segment (its length field counts itself).
constexpr std::size_t kMaxSegmentPayload = 65533;

struct ExifDataDeleter {
  void operator()(ExifData* d) const { exif_data_unref(d); }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataDeleter>;

ExifDataPtr LoadExif(const TBytes& exif) {
  if (exif.empty()) return nullptr;
  ExifDataPtr data(exif_data_new());
  if (!data) return nullptr;
  // Copy what is there, as it is: no tags added or "fixed", maker notes left as bytes.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_set_option(data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
  exif_data_load_data(data.get(), exif.data(), static_cast<unsigned int>(exif.size()));
  return data;
}

ExifEntry* EntryOf(ExifData* data, ExifIfd ifd, ExifTag tag) {
  return data->ifd[ifd] ? exif_content_get_entry(data->ifd[ifd], tag) : nullptr;
}

// Rewrites a dimension tag that is present; SHORT stays SHORT while the value fits.
void SetDimension(ExifData* data, ExifIfd ifd, ExifTag tag, int value) {
  ExifEntry* entry = EntryOf(data, ifd, tag);
  if (!entry || entry->components != 1 || !entry->data) return;
  const ExifByteOrder order = exif_data_get_byte_order(data);
  if (entry->format == EXIF_FORMAT_LONG) {
    exif_set_long(entry->data, order, static_cast<ExifLong>(value));
  } else if (entry->format == EXIF_FORMAT_SHORT && value <= 0xFFFF) {
    exif_set_short(entry->data, order, static_cast<ExifShort>(value));
  } else {
    // A SHORT cannot hold it: a stale figure would be worse than none.
    exif_content_remove_entry(data->ifd[ifd], entry);
  }
}

}  // namespace

int ExifOrientation(const TBytes& exif) {
  ExifDataPtr data = LoadExif(exif);
  if (!data) return 1;
  ExifEntry* entry = EntryOf(data.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || !entry->data) return 1;
  const int value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
  return value >= 1 && value <= 8 ? value : 1;
}

TBytes UprightExif(const TBytes& exif, int width, int height) {
  ExifDataPtr data = LoadExif(exif);
  if (!data) return {};
  const ExifByteOrder order = exif_data_get_byte_order(data.get());
  if (ExifEntry* entry = EntryOf(data.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
      entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data)
    exif_set_short(entry->data, order, 1);

  // The embedded thumbnail and its directory go.
  if (data->data) {
    std::free(data->data);  // libexif's default allocator is malloc's
    data->data = nullptr;
    data->size = 0;
  }
  if (ExifContent* ifd1 = data->ifd[EXIF_IFD_1])
    while (ifd1->count > 0) exif_content_remove_entry(ifd1, ifd1->entries[0]);

  SetDimension(data.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, width);
  SetDimension(data.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, height);
  SetDimension(data.get(), EXIF_IFD_0, EXIF_TAG_IMAGE_WIDTH, width);
  SetDimension(data.get(), EXIF_IFD_0, EXIF_TAG_IMAGE_LENGTH, height);

  unsigned char* buffer = nullptr;
  unsigned int size = 0;
  exif_data_save_data(data.get(), &buffer, &size);
  TBytes result;
  if (buffer && size > 0 && size <= kMaxSegmentPayload) result.assign(buffer, buffer + size);
  std::free(buffer);
  return result;
}

std::string IccColourSpace(const TBytes& icc) {
  if (icc.size() < 20) return {};
  return std::string(reinterpret_cast<const char*>(icc.data()) + 16, 4);
}

}  // namespace vellumo
