/*
 * Turns RGB pixels into a lossy WebP file in memory and back, with ICC, EXIF and XMP carried as
 * separate chunks. Encoding runs libwebp into a growing memory buffer; only when there is metadata
 * does a mux wrap that result and add the chunks. Decoding reads the header first, checks the size
 * against the caller's limit, then decodes the pixels and collects the chunks through a demuxer.
 * Failures are thrown as EEncode, so small guards and deleters release libwebp's objects on those
 * paths too.
 */
#include "uWebPEncoder.h"

#include <algorithm>
#include <memory>
#include <string>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace vellumo {

namespace {

// libwebp's default effort: method 5 and 6 cost 1.3-2x the time for about 1-2 % fewer bytes.
constexpr int kMethod = 4;

struct PictureGuard {
  WebPPicture* p;
  ~PictureGuard() { WebPPictureFree(p); }
};
struct WriterGuard {
  WebPMemoryWriter* w;
  ~WriterGuard() { WebPMemoryWriterClear(w); }
};
struct MuxDeleter {
  void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};
struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// An empty payload adds no chunk. The last argument of 1 makes the mux copy the bytes, so the
// payload need not outlive the call.
void AddChunk(WebPMux* mux, const char* fourcc, const TBytes& payload) {
  if (payload.empty()) return;
  const WebPData data{payload.data(), payload.size()};
  if (WebPMuxSetChunk(mux, fourcc, &data, 1) != WEBP_MUX_OK)
    throw EEncode(std::string("WebP: cannot add the ") + fourcc + " chunk");
}

// Returns the first chunk of that name, or empty bytes when there is none. The bytes are copied
// out because the iterator only points into the demuxer's input.
TBytes ChunkOf(WebPDemuxer* demux, const char* fourcc) {
  WebPChunkIterator it;
  TBytes out;
  if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) out.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
  WebPDemuxReleaseChunkIterator(&it);
  return out;
}

}  // namespace

TBytes TWebPEncoder::Encode(const TRGBImage& APixels, int AQuality, const TEncodeMetadata& AMetadata) const {
  if (APixels.Empty()) throw EEncode("WebP: no picture to encode");
  if (APixels.width > kWebPMaxSide || APixels.height > kWebPMaxSide)
    throw EEncode("WebP holds at most " + std::to_string(kWebPMaxSide) + " pixels a side, the picture is " +
                  std::to_string(APixels.width) + " x " + std::to_string(APixels.height));
  WebPConfig config;
  // Quality is clamped first: 0 becomes 1 and 150 becomes 100. The preset fills the whole config,
  // so the fields set below must come after it.
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(std::clamp(AQuality, 1, 100))))
    throw EEncode("WebP: libwebp version mismatch");
  config.method = kMethod;
  // libwebp splits an encode over two threads at most.
  config.thread_level = fOptions.threads > 1 ? 1 : 0;
  if (!WebPValidateConfig(&config)) throw EEncode("WebP: invalid settings");

  WebPPicture picture;
  if (!WebPPictureInit(&picture)) throw EEncode("WebP: libwebp version mismatch");
  PictureGuard pictureGuard{&picture};
  picture.width = APixels.width;
  picture.height = APixels.height;
  picture.use_argb = 0;  // lossy works on YUV; importing converts once
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  WriterGuard writerGuard{&writer};
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  // Width and height must be set by now, as the import allocates the planes from them. Rows are
  // packed without padding: 100 pixels make a stride of 300 bytes.
  if (!WebPPictureImportRGB(&picture, APixels.pixels.data(), APixels.width * 3))
    throw EEncode("WebP: out of memory importing the picture");
  if (!WebPEncode(&config, &picture))
    throw EEncode("WebP: encoding failed (error " + std::to_string(int(picture.error_code)) + ")");

  if (AMetadata.icc.empty() && AMetadata.exif.empty() && AMetadata.xmp.empty())
    return TBytes(writer.mem, writer.mem + writer.size);

  // Metadata needs the extended (VP8X) layout, which the mux writes.
  std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxNew());
  if (!mux) throw EEncode("WebP: out of memory");
  const WebPData image{writer.mem, writer.size};
  // With 0 the mux borrows writer.mem instead of copying it, so the writer must outlive the mux.
  // Declaring the mux after writerGuard ensures that, since locals are destroyed in reverse order.
  if (WebPMuxSetImage(mux.get(), &image, 0) != WEBP_MUX_OK) throw EEncode("WebP: cannot wrap the picture");
  AddChunk(mux.get(), "ICCP", AMetadata.icc);
  AddChunk(mux.get(), "EXIF", AMetadata.exif);
  AddChunk(mux.get(), "XMP ", AMetadata.xmp);
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
    WebPDataClear(&assembled);
    throw EEncode("WebP: cannot assemble the file");
  }
  TBytes out(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return out;
}

TDecodedPicture DecodeWebP(const TBytes& ABytes, std::uint64_t AMaxPixels) {
  WebPBitstreamFeatures features;
  if (ABytes.empty() || WebPGetFeatures(ABytes.data(), ABytes.size(), &features) != VP8_STATUS_OK)
    throw EEncode("WebP: not a WebP picture");
  if (features.has_animation) throw EEncode("WebP: animations are not pictures");
  // Widened before multiplying: an extended header can declare sides whose product overflows an
  // int. The limit is checked before the buffer is sized from these numbers.
  const auto pixels = static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height);
  if (pixels == 0 || pixels > AMaxPixels) throw EEncode("WebP: the picture is too large");
  TDecodedPicture out;
  out.pixels.width = features.width;
  out.pixels.height = features.height;
  out.pixels.pixels.resize(pixels * 3);
  if (!WebPDecodeRGBInto(ABytes.data(), ABytes.size(), out.pixels.pixels.data(), out.pixels.pixels.size(),
                         features.width * 3))
    throw EEncode("WebP: the picture's data is damaged");
  const WebPData data{ABytes.data(), ABytes.size()};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  // Without a demuxer the metadata stays empty and the decoded picture is still returned.
  if (demux) {
    out.icc = ChunkOf(demux.get(), "ICCP");
    out.exif = ChunkOf(demux.get(), "EXIF");
    out.xmp = ChunkOf(demux.get(), "XMP ");
  }
  return out;
}

}  // namespace vellumo
