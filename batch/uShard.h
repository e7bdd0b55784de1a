#pragma once
// One list of photos spread over N machines: which files a shard takes, what a shard writes
// beside its manifest, and the merge of the shards' manifests into the one a single run over
// the whole list would have written.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "uManifest.h"

namespace vellumo {

// The shard (0 .. count-1) a file belongs to, from its path alone ("\" read as "/" on Windows):
// the same on every machine, in every run and wherever the file stands in the list.
unsigned ShardOf(const std::string& path, unsigned count);

// Stands for the whole list in its order: shards of different lists do not merge.
std::string ListFingerprint(const std::vector<std::string>& paths);

// What a shard writes beside its manifest (the manifest's name + ".shard"), so that the merge
// can put the records back into the order of the whole list.
struct TShardInfo {
  unsigned shard = 0;
  unsigned count = 1;
  std::string list;        // ListFingerprint of the whole list
  std::uint64_t files = 0;  // files in the whole list
  // For each record of the shard's manifest, in its order: the file's place in the whole list.
  std::vector<std::uint64_t> positions;
  // SHA-256 of the manifest's text as the shard wrote it; empty when it wrote none. A manifest
  // replaced afterwards (or a run killed between the two writes) does not merge.
  std::string manifestHash;
};

std::filesystem::path ShardInfoPath(const std::filesystem::path& manifest);
std::string ShardInfoText(const TShardInfo& info);
// Writes it atomically; EFileError on failure.
void WriteShardInfo(const std::filesystem::path& manifest, const TShardInfo& info);
// Throws EFileError when missing or not one of ours.
TShardInfo ReadShardInfo(const std::filesystem::path& manifest);

// The records of a manifest's text; EFileError when it is not a manifest this program wrote
// (its text written again from the records must give the same bytes).
std::vector<TManifestRecord> ParseManifestText(const std::string& text);

// Merges the manifests of all shards of one list into `out` (each given by its own name or by
// its ".shard" file's) (written atomically; its folder
// is created). As a single run does, no record at all removes an earlier `out` and writes
// nothing. Throws EFileError naming what is wrong: a missing or extra shard, shards of other
// lists, a manifest that does not match what its shard recorded. Returns the records written.
std::size_t MergeShardManifests(const std::filesystem::path& out,
                                const std::vector<std::filesystem::path>& ins);

}  // namespace vellumo
