#include "uJPEGImage.h"

#include <algorithm>
#include <utility>

#include "uFileUtil.h"

namespace vellumo {

void TJPEGImage::LoadFromBytes(const TBytes& bytes) { LoadFromBytes(TBytes(bytes)); }

void TJPEGImage::LoadFromBytes(TBytes&& bytes) { LoadFromShared(std::make_shared<const TBytes>(std::move(bytes))); }

void TJPEGImage::LoadFromShared(std::shared_ptr<const TBytes> bytes) {
  Unload();
  fEncoded = bytes ? std::move(bytes) : std::make_shared<const TBytes>();
  try {
    ReadHeader();
  } catch (...) {
    // A stream we cannot read leaves nothing behind that could pass for a picture.
    fEncoded.reset();
    throw;
  }
}

void TJPEGImage::Unload() {
  fPixels.reset();
  fEncoded.reset();
  fHeaderWidth = fHeaderHeight = 0;
  fProgressive = false;
  fMetadata = TJpegMetadata();
  fHeaderTables = fPixelsTables = TJpegTables();
  fHeaderGrey = fPixelsGrey = false;
}

void TJPEGImage::LoadFromShared(std::shared_ptr<const TBytes> bytes, const TJpegHeader& header) {
  fPixels.reset();
  fEncoded = bytes ? std::move(bytes) : std::make_shared<const TBytes>();
  TakeHeader(header);
}

void TJPEGImage::ReadHeader() { TakeHeader(ReadJpegHeader(*fEncoded, fMaxPixels)); }

void TJPEGImage::TakeHeader(TJpegHeader header) {
  fHeaderWidth = header.width;
  fHeaderHeight = header.height;
  fProgressive = header.progressive;
  fMetadata = std::move(header.metadata);
  fHeaderTables = header.tables;
  fHeaderGrey = header.grey;
}

void TJPEGImage::Decode() {
  if (!HasEncoded()) throw EJPEG("The JPEG image is empty");
  const TDecodeCache::TKey key{fScale, fMetadata.orientation, fMaxPixels};
  // Only such a decode's pixels sit on the stream's own block grid, quantised by its tables.
  fPixelsTables = fScale == 0 && fMetadata.orientation == 1 ? fHeaderTables : TJpegTables();
  fPixelsGrey = fHeaderGrey;  // at every scale and orientation
  if (fDecodeCache) {
    if (auto cached = fDecodeCache->Take(fEncoded, key)) {
      fPixels = std::move(cached);
      return;
    }
  }
  fPixels = std::make_shared<TRGBImage>(DecodeJpeg(*fEncoded, fScale, fMaxPixels, fMetadata.icc, fMetadata.orientation));
  if (fDecodeCache) fDecodeCache->Put(fEncoded, key, fPixels);
}

void TJPEGImage::LoadFromFile(const std::filesystem::path& path) { LoadFromBytes(ReadFileBytes(path)); }

void TJPEGImage::SetMetadata(TJpegMetadata metadata) {
  fMetadata = std::move(metadata);
  fMetadata.orientation = 1;
}

TRGBImage TJPEGImage::TakePixels() {
  Pixels();
  std::shared_ptr<const TRGBImage> held = std::move(fPixels);
  fPixels.reset();
  // Moved out when nobody else holds them (they were made as a non-const object here), else copied.
  if (held.use_count() == 1) return std::move(const_cast<TRGBImage&>(*held));
  return *held;
}

void TJPEGImage::SetDecodeOrientation(int orientation) {
  if (orientation < 1 || orientation > 8 || orientation == fMetadata.orientation) return;
  // Pixels decoded with the old orientation no longer describe what a decode gives.
  if (HasEncoded()) fPixels.reset();
  fMetadata.orientation = orientation;
}

const TBytes& TJPEGImage::Save() {
  if (!HasEncoded()) {
    if (!HasPixels()) throw EJPEG("The JPEG image is empty");
    Encode();
  }
  return *fEncoded;
}

std::shared_ptr<const TBytes> TJPEGImage::SaveShared() {
  Save();
  return fEncoded;
}

void TJPEGImage::SaveToFile(const std::filesystem::path& path) { WriteFileAtomic(path, Save()); }

void TJPEGImage::SetScale(int index) {
  index = std::clamp(index, 0, 3);
  if (index == fScale) return;
  fScale = index;
  // The pixels are decoded again at the new scale; pixels that exist only as pixels (assigned,
  // never encoded) are kept, as there is nothing to decode them from.
  if (HasEncoded()) fPixels.reset();
}

void TJPEGImage::Compress() {
  if (!HasPixels()) Decode();
  Encode();
}

void TJPEGImage::Assign(const TRGBImage& bitmap, bool grey) { Assign(TRGBImage(bitmap), grey); }

void TJPEGImage::Assign(TRGBImage&& bitmap, bool grey) {
  AssignShared(std::make_shared<TRGBImage>(std::move(bitmap)), grey);
}

void TJPEGImage::AssignShared(std::shared_ptr<const TRGBImage> pixels, bool grey) {
  fEncoded.reset();
  fPixels = std::move(pixels);
  fMetadata.orientation = 1;  // pixels given are taken as shown
  fPixelsTables = TJpegTables();
  fPixelsGrey = grey;
}

std::shared_ptr<const TRGBImage> TJPEGImage::SharedPixels() {
  Pixels();
  return fPixels;
}

const TRGBImage& TJPEGImage::Pixels() {
  if (!HasPixels()) Decode();
  return *fPixels;
}

int TJPEGImage::Width() const {
  if (HasPixels()) return fPixels->width;
  if (!HasEncoded()) return 0;
  const int denominator = 1 << fScale;
  return ((fMetadata.orientation >= 5 ? fHeaderHeight : fHeaderWidth) + denominator - 1) / denominator;
}

int TJPEGImage::Height() const {
  if (HasPixels()) return fPixels->height;
  if (!HasEncoded()) return 0;
  const int denominator = 1 << fScale;
  return ((fMetadata.orientation >= 5 ? fHeaderWidth : fHeaderHeight) + denominator - 1) / denominator;
}

}  // namespace vellumo
