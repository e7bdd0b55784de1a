#pragma once
// How the engine quantises DCT coefficients when it makes files smaller.
//
// libjpeg's own encoder rounds every DCT coefficient to the nearest step of the quantisation
// table. QuantiseBlock instead chooses, for each 8x8 block, the quantised values that cost least
// in distortion + lambda * bits: a trellis over the zig-zag runs, with the Huffman code lengths
// of the tables libjpeg starts from as the price of each run/size symbol. Candidates are the
// rounded value, one step towards zero, and zero. The quantisation tables are the encoder's own
// (SmallerSteps), scaled so that "quality N" looks as the standard encode at N does; distortion
// and lambda are in units of those steps, so the trade-off follows the quality by itself.
//
// libjpeg does everything else (colour conversion, downsampling, its forward DCT, the file
// layout); the engine only takes the place of its tables and its rounding, and libjpeg writes the
// result with Huffman tables optimised for it (uJpegEncode.cpp).

#include <array>
#include <cstdint>

namespace vellumo {

// How pictures are encoded: ecSmaller spends bytes where the eye sees them, ecStandard writes
// exactly what plain libjpeg writes. Ordinals are stored (settings).
enum TEncoding : std::uint8_t { ecSmaller = 0, ecStandard = 1 };

// "smaller" / "standard": the names the command line and the settings use.
const char* EncodingName(TEncoding AEncoding);
// False when AName is neither.
bool EncodingFromName(const char* AName, TEncoding& AEncoding);

using TCoefBlock = std::int16_t[64];  // natural order, as libjpeg keeps them

// One quantisation table with what the trellis needs of it, precomputed.
struct TQuantTable {
  std::array<std::uint16_t, 64> step{};  // natural order
  std::array<float, 64> inverse{};       // 1 / step, natural order
  std::array<float, 64> stepSquared{};   // step * step, natural order
  // floor(2^32 / step) + 1: (x * it) >> 32 is x / step rounded down, exactly, for every x below
  // 2^16 (the error x * (it * step - 2^32) / 2^32 stays below 1)
  std::array<std::uint64_t, 64> reciprocal{};
  std::array<std::int16_t, 64> keepAbove{};  // step / 2, rounded down: rounding keeps c when |c| > it
  float lambda = 0;                      // what one bit is worth, in squared steps
  // Code length of each AC symbol (run << 4 | size) in the Huffman table libjpeg starts from.
  std::array<std::uint8_t, 256> acBits{};
  std::array<float, 256> acBitsFloat{};  // the same as floats, as the trellis adds them
  // Code length of each DC size category (0..11) in that table.
  std::array<std::uint8_t, 16> dcBits{};
  // The shortest of the codes of AC symbols that carry a value (size 1 or more): what any
  // non-zero AC value costs at least, besides its own bits.
  std::uint8_t leastAcBits = 0;
  // What ending the block costs, in bits, after its last non-zero AC value at zig-zag position p
  // (0: the block has none): the end-of-block code, none after position 63.
  std::array<std::uint8_t, 64> endBits{};
  // The first zig-zag position of a second AC band (0: the AC is one band), as a progressive scan
  // script may split it; a run of zeros never crosses into it. leaveBits[p]: what leaving the
  // first band costs after its last non-zero value at p (0: the band has none).
  int secondBand = 0;
  std::array<std::uint8_t, 64> leaveBits{};
};

// A Huffman table as libjpeg keeps it: bits[1..16] codes of each length, then the symbols.
struct THuffSpec {
  const std::uint8_t* bits;
  const std::uint8_t* values;
};

// A table from libjpeg's quantisation steps (natural order) and its DC and AC Huffman tables.
// AChroma selects the chroma lambda.
TQuantTable MakeQuantTable(const std::uint16_t* ASteps, THuffSpec ADc, THuffSpec AAc, bool AChroma);

// Prices ATable's block ends as a progressive scan codes them: a band with no value costs about a
// bit, as the block joins its neighbours' end-of-band run (one code for many blocks) instead of
// writing an end-of-block code of its own. ASecondBand as TQuantTable::secondBand.
void PriceProgressive(TQuantTable& ATable, int ASecondBand);

// Quantises one block in place: ABlock holds the DCT coefficients in natural order at the scale
// of the standard's orthonormal DCT (what libjpeg's forward DCT gives with every step 1) and
// receives the quantised values. ATrellis false only rounds.
// Rounding is to the nearest step, an exact half towards zero: the coefficients come from
// libjpeg's DCT already rounded to whole numbers, and rounding a half up again would round up
// twice.
void QuantiseBlock(TCoefBlock& ABlock, const TQuantTable& ATable, bool ATrellis = true);

// The smaller encode's own quantisation steps at a quality, natural order, 1..255 (baseline).
// Their shape puts fewer bits into the highest frequencies and more into the middle ones than the
// standard tables do; their scale is chosen so that quality N looks about as the standard encode
// at N does (measured with butteraugli and SSIM on real photos; see the compression bench).
void SmallerSteps(int AQuality, std::uint16_t (&ALuma)[64], std::uint16_t (&AChroma)[64]);

}  // namespace vellumo
