#pragma once
// What the standard encode of a picture would come to, told from the smaller encode's own pass.
//
// The smaller encoder sees every DCT block of the picture before it quantises it. Rounded with
// the standard tables as the standard encode rounds them (TStandardRounding), the blocks are
// nearly that encode's own, and their coding can be counted without making it:
// - a baseline standard file is coded with libjpeg's default Huffman tables: their code lengths
//   give its bits directly;
// - a progressive one is libjpeg's simple progression for three components, each of its ten
//   scans with Huffman tables made for that scan. Here each scan's symbols are counted as libjpeg
//   counts them (end-of-block runs, zero runs, correction bits held back with the runs), and the
//   bits they take in an optimal table of at most 16-bit codes are added up, with each scan's
//   header and tables.
// The blocks come a block row at a time, component by component, in raster order: the order of
// the progressive AC scans, which are one component each, so their end-of-block runs are
// counted exactly. The DCs are coded interleaved (in a baseline file, everything is), so they
// are put in MCU order first, with the padding blocks libjpeg adds at the right and bottom edges.

#include <cstdint>
#include <vector>

#include "uEncoder.h"

namespace vellumo {

// How the standard encode quantises with a table's steps. libjpeg's forward DCT gives eight
// times each coefficient, x, and divides it by 8 * step with a reciprocal, (x + correction) *
// reciprocal >> shift, which rounds to nearest, but not always exactly so. The smaller encoder
// sees the coefficients with steps of 1, (|x| + 4) >> 3: x is one of 8 values, and most of the
// time all 8 give the same quotient. Where they do not (about 1 % of the coefficients, most of
// them near an exact half), x is made again from the block's samples, as libjpeg's DCT makes it.
struct TStandardRounding {
  alignas(16) std::uint16_t correction[64];
  alignas(16) std::uint16_t reciprocal[64];
  alignas(16) std::uint16_t scale[64];  // 2^(16 - shift): the shift as a multiply
  std::uint8_t shift[64];               // of the product's high 16 bits
  // The largest |c| (below 4096) whose quotient is 0 for all 8 values of x, by natural position.
  alignas(16) std::int16_t zeroUpTo[64];
  TStandardRounding() = default;
  explicit TStandardRounding(const TQuantTable& ATable);
};

// One block so rounded: its DC (within +-2047) and the AC coefficients it keeps, by rising
// zig-zag position, with their magnitudes (at most 1023; one below or above the standard's
// where that changes neither which are kept nor how many bits each has).
struct TRoundedBlock {
  int dc = 0;
  int count = 0;
  std::uint8_t pos[64];
  std::uint16_t mag[64];
};

// ASamples: the block's 8 rows of samples, from column AColumn (null: the lower quotient where the
// 8 disagree).
void RoundAsStandard(const TCoefBlock& ABlock, const TStandardRounding& ARounding, const std::uint8_t* const* ASamples,
                     int AColumn, TRoundedBlock& AOut);

class TStandardEstimate {
 public:
  // A component's layout, as libjpeg sets it up (sampling factors, size in blocks, its table).
  struct TComponent {
    int hSamp = 1, vSamp = 1;
    int widthInBlocks = 0, heightInBlocks = 0;
    const TQuantTable* table = nullptr;  // the standard steps and starting Huffman tables
  };

  // Before the first row. mcusPerRow: the interleaved scans' MCUs across. A progressive estimate
  // is made for three components only; other layouts leave it unusable. With flatChroma only
  // the luma's rows come (a grey picture encoded as one component): every other component's
  // blocks are taken as all zero, as the standard file of R = G = B pixels has them, and the
  // luma's rows come one at a time with rowInGroup 0.
  void Start(bool progressive, int mcusPerRow, const TComponent* components, int count, bool flatChroma = false);

  // The next block row (rowInGroup of the component's v sampling factor rows of an MCU row) of
  // component ci: its DCT blocks at the scale of steps 1, before they are quantised, and the 8
  // rows of samples they were made from (block i from column 8 i). A row not whole or not in the
  // order above makes the estimate unusable.
  void AddRow(int ci, int rowInGroup, const TCoefBlock* blocks, int count, const std::uint8_t* const* samples);

  // Whether every row of the picture came, as a whole picture's rows should, in a layout with an
  // estimate.
  bool Usable() const;
  bool Progressive() const { return fProgressive; }
  // Entropy-coded bits of a baseline standard file (the default Huffman tables).
  std::uint64_t BaselineBits() const { return fBaselineBits; }
  // A progressive standard file's scans: their entropy-coded bytes (stuffing and padding
  // included) with their SOS and DHT segments. The frame's own header is not in it.
  double ProgressiveScanBytes() const;

 private:
  // Symbol counts and raw bits of one Huffman table's share of a scan, and the state of an AC
  // scan's end-of-block run.
  struct TCount {
    std::uint64_t freq[256] = {};
    std::uint64_t rawBits = 0;
    unsigned eobRun = 0;
    unsigned heldBits = 0;  // correction bits held back with the run
  };
  static void EndRun(TCount& s);
  static void AcFirst(TCount& s, const TRoundedBlock& b, int ss, int se, int al);
  static void AcRefine(TCount& s, const TRoundedBlock& b, int ss, int se, int al);
  // Block rows of component ci in the current MCU row (fewer in the last one).
  int RowsInGroup(int ci) const;
  // The current MCU row's block rows of chroma component ci, all zero.
  void AddFlatRows(int ci);
  void FlushDcGroup();

  bool fUsable = false;
  bool fProgressive = false;
  bool fFlatChroma = false;
  int fMcusPerRow = 0;
  std::vector<TComponent> fComponents;
  std::vector<TStandardRounding> fRounding;
  // The row expected next: MCU row, component, row of the component's group.
  int fGroup = 0, fNextComponent = 0, fNextRow = 0;
  // Baseline: the bits so far, and each component's last DC.
  std::uint64_t fBaselineBits = 0;
  // The DCs of the current MCU row ([component][rowInGroup * MCUs * hSamp + x]), and the last
  // one coded of each component.
  std::vector<std::vector<int>> fDcRows;
  int fLastDc[4] = {};
  // Progressive: each scan's counts.
  TCount fDcFirst[2];  // luma, chroma
  std::uint64_t fDcRefineBits = 0;
  TCount fLumaLow, fLumaHigh, fLumaRefine1, fLumaRefine0;  // 1-5 Al 2, 6-63 Al 2, Ah 2 Al 1, Ah 1 Al 0
  TCount fChromaFirst[2], fChromaRefine[2];                // Cb, Cr: 1-63 Al 1, Ah 1 Al 0
};

// Total bits the counted symbols take in the optimal Huffman table of at most 16-bit codes that
// libjpeg makes for them (one code point is kept out of use, as libjpeg keeps it), and how many
// symbols the table holds.
std::uint64_t OptimalHuffmanBits(const std::uint64_t (&freq)[256], int& symbols);

}  // namespace vellumo
