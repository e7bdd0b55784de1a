#pragma once
// The small interface every source format's reader sits behind: what a job needs to know of a
// photo before it decodes anything, and its pixels decoded upright at a scale. A new source
// format is a new reader file plus one line in OpenImageSource; the jobs take every source
// through this interface.
//
// A source is opened once per photo (its header read, a picture larger than the limit refused)
// and never changes afterwards, so jobs on any thread may share it.

#include <cstdint>
#include <memory>
#include <utility>

#include "uEngineTypes.h"
#include "uJpegMetadata.h"

namespace vellumo {

class TJPEGImage;

class TImageSource {
 public:
  virtual ~TImageSource() = default;
  TImageSource(const TImageSource&) = delete;
  TImageSource& operator=(const TImageSource&) = delete;

  // The bytes as read: shared, never changed.
  const std::shared_ptr<const TBytes>& Bytes() const { return fBytes; }
  // The largest picture (width x height) a decode of it may make.
  std::uint64_t MaxPixels() const { return fMaxPixels; }

  // The upright picture's size at full scale (its orientation applied).
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Whether the picture is stored in successive scans (a decode then holds all of its data).
  virtual bool Progressive() const = 0;
  // What it carries beside its pixels: orientation, colour profile, EXIF, XMP, comments. The
  // JPEG type serves every format: each segment is what the format itself holds.
  virtual const TJpegMetadata& Metadata() const = 0;
  int Orientation() const { return Metadata().orientation; }

  // The pixels at 1/2^AScale (0..3 = 1/1..1/8), upright. Throws on damage.
  virtual TRGBImage Decode(int AScale) const = 0;
  // Reads all of the picture's data once, as cheaply as it can, so that a damaged source fails
  // (throws) even when nothing else decodes it.
  virtual void Check() const = 0;

  // The JPEG result's working picture, made from this source at 1/2^AScale. A JPEG source hands
  // over its bytes with the header already read, to be decoded at that scale when needed, so
  // that a re-encode keeps the source's layout and may go band by band; a source in another
  // format gives its upright pixels decoded at that scale.
  virtual void LoadPicture(TJPEGImage& APicture, int AScale) const = 0;
  // What a byte-for-byte copy of the source is given at its end so that other programs read it
  // without a warning (a JPEG's missing end marker); empty for most.
  virtual TBytes CopyEnding() const { return {}; }

 protected:
  TImageSource(std::shared_ptr<const TBytes> ABytes, std::uint64_t AMaxPixels)
      : fBytes(ABytes ? std::move(ABytes) : std::make_shared<const TBytes>()), fMaxPixels(AMaxPixels) {}

 private:
  std::shared_ptr<const TBytes> fBytes;
  std::uint64_t fMaxPixels;
};

// ABytes opened as the source format they hold, the header read and a picture of more than
// AMaxPixels refused. Throws what the format's reader throws (EJPEG for JPEG, which reads
// whatever no other reader claims, so anything else fails with libjpeg's own message).
std::shared_ptr<const TImageSource> OpenImageSource(std::shared_ptr<const TBytes> ABytes, std::uint64_t AMaxPixels);

}  // namespace vellumo
