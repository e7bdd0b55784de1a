#pragma once
// The decode cache that the JPEG image objects of several engines share.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "uEngineTypes.h"

namespace vellumo {

// One decoded picture kept for later decodes of the same stream. The window's preview computes a
// result for every change of a setting from one source, each with an engine of its own; with a
// cache shared between those engines, a change of quality only encodes again.
//
// The key is the encoded bytes themselves plus what else shapes a decode (scale, orientation,
// size limit), so a file rewritten under the same name never gets the pixels of its old bytes,
// and the pixels handed out are exactly what a decode would give. Holds at most one picture: a
// decode that misses lets the old one go before it starts. Image objects on different threads
// may share one cache; the pixels themselves are shared, never copied, and never changed.
class TDecodeCache {
 public:
  // Lets the picture go (an image object that holds it keeps its own share), and the derived
  // stream below.
  void Clear();
  bool Empty() const;

  // Besides the picture, one stream derived from another (the graphics step's result from its
  // source), keyed by the source's bytes and a text that names every setting of the derivation.
  // Null when there is none for these.
  std::shared_ptr<const TBytes> FindDerived(const std::shared_ptr<const TBytes>& from, const std::string& recipe) const;
  void PutDerived(std::shared_ptr<const TBytes> from, std::string recipe, std::shared_ptr<const TBytes> derived);

 private:
  friend class TJPEGImage;
  struct TKey {
    int scale = 0;
    int orientation = 1;
    std::uint64_t maxPixels = 0;
    bool operator==(const TKey&) const = default;
  };
  // The picture decoded from `encoded` with `key`, or null; a miss lets the picture go.
  std::shared_ptr<const TRGBImage> Take(const std::shared_ptr<const TBytes>& encoded, const TKey& key);
  void Put(std::shared_ptr<const TBytes> encoded, const TKey& key, std::shared_ptr<const TRGBImage> pixels);
  void DropPicture();

  mutable std::mutex fLock;
  std::shared_ptr<const TBytes> fEncoded;
  TKey fKey;
  std::shared_ptr<const TRGBImage> fPixels;
  std::shared_ptr<const TBytes> fDerivedFrom;
  std::string fRecipe;
  std::shared_ptr<const TBytes> fDerived;
};

}  // namespace vellumo
