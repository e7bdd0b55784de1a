#include "uDecodeCache.h"

namespace vellumo {

void TDecodeCache::Clear() {
  DropPicture();
  // Declared before the lock, so what they take is freed once it is released.
  std::shared_ptr<const TBytes> from, derived;
  const std::lock_guard lock(fLock);
  from.swap(fDerivedFrom);
  derived.swap(fDerived);
  fRecipe.clear();
}

void TDecodeCache::DropPicture() {
  // Declared before the lock, so the picture is freed once it is released.
  std::shared_ptr<const TRGBImage> pixels;
  std::shared_ptr<const TBytes> encoded;
  const std::lock_guard lock(fLock);
  pixels.swap(fPixels);
  encoded.swap(fEncoded);
}

bool TDecodeCache::Empty() const {
  const std::lock_guard lock(fLock);
  return !fPixels;
}

std::shared_ptr<const TRGBImage> TDecodeCache::Take(const std::shared_ptr<const TBytes>& encoded, const TKey& key) {
  {
    const std::lock_guard lock(fLock);
    // The same share is the same bytes; other shares are compared byte for byte.
    if (fPixels && fEncoded && key == fKey && (encoded == fEncoded || *encoded == *fEncoded)) return fPixels;
  }
  // The decode about to run must not find the old picture still held beside its own.
  DropPicture();
  return nullptr;
}

std::shared_ptr<const TBytes> TDecodeCache::FindDerived(const std::shared_ptr<const TBytes>& from,
                                                        const std::string& recipe) const {
  const std::lock_guard lock(fLock);
  if (!fDerived || !from || recipe != fRecipe) return nullptr;
  if (from != fDerivedFrom && *from != *fDerivedFrom) return nullptr;
  return fDerived;
}

void TDecodeCache::PutDerived(std::shared_ptr<const TBytes> from, std::string recipe,
                              std::shared_ptr<const TBytes> derived) {
  const std::lock_guard lock(fLock);
  fDerivedFrom.swap(from);
  fRecipe.swap(recipe);
  fDerived.swap(derived);
}

void TDecodeCache::Put(std::shared_ptr<const TBytes> encoded, const TKey& key, std::shared_ptr<const TRGBImage> pixels) {
  const std::lock_guard lock(fLock);
  fEncoded.swap(encoded);
  fKey = key;
  fPixels.swap(pixels);
  // The picture replaced (if any) goes with `pixels` once the lock is released.
}

}  // namespace vellumo
