#pragma once
// What the smaller encoder and the coefficient memory rely on beyond libjpeg's public interface:
// the forward DCT's place in libjpeg's private compressor state (jpegint.h), the entropy
// encoder's methods (the engine gathers the Huffman statistics itself), and the memory
// manager's whole-picture coefficient arrays, which they serve themselves. Both are libjpeg-turbo
// internals that may change between releases.
//
// The build uses them only with a libjpeg-turbo of the range they were tested with, and only
// when the self-test below passes on that library at configure time (cmake/LibjpegPrivate.cmake);
// otherwise VELLUMO_LIBJPEG_PRIVATE is 0 and the smaller encoding is built on the public
// interface alone: the standard coefficients with Huffman tables optimised for them. The program
// runs the self-test once more before its first use of them, so a library swapped under a built
// program is caught too.

#include <string>

#ifndef VELLUMO_LIBJPEG_PRIVATE
#define VELLUMO_LIBJPEG_PRIVATE 0
#endif

namespace vellumo {

// Whether this build was made to use the private interfaces at all.
constexpr bool kLibjpegPrivateBuilt = VELLUMO_LIBJPEG_PRIVATE != 0;

// The libjpeg-turbo version this build was compiled against (LIBJPEG_TURBO_VERSION_NUMBER,
// e.g. 2001005 for 2.1.5), 0 when the library is not libjpeg-turbo.
long LibjpegTurboVersionNumber();

// Encodes a known block through the private interfaces and compares: libjpeg's DCT as the hook
// sees it with steps of 1 against a reference DCT, the quantised values the hook hands back
// against what the file carries, the quantisation tables the file carries against the quality's,
// the coefficient arrays against the memory that served them, and a file made with the Huffman
// statistics the engine gathers (uJpegGather.h) against libjpeg's own. False, with the reason in
// AWhy, when anything differs. Runs every time it is called; a build without the private
// interfaces always fails it.
bool LibjpegPrivateSelfTest(std::string& AWhy);

// Whether the smaller encoder and the coefficient memory may use the private interfaces: built
// with them and the self-test passed in this process (run once, on first call).
bool LibjpegPrivateUsable();

}  // namespace vellumo
