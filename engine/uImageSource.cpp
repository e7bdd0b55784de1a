#include "uImageSource.h"

#include "uJpegSource.h"

namespace vellumo {

std::shared_ptr<const TImageSource> OpenImageSource(std::shared_ptr<const TBytes> ABytes, std::uint64_t AMaxPixels) {
  // Another format's reader goes before JPEG, claiming the bytes it recognises.
  return std::make_shared<const TJpegSource>(std::move(ABytes), AMaxPixels);
}

}  // namespace vellumo
