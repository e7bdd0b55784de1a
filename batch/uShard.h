#pragma once
// One list of photos spread over N machines: which files a shard takes, what a shard writes
// beside its manifest, and the merge of the shards' manifests into the one a single run over
// the whole list would have written.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "uBatchRun.h"
#include "uManifest.h"

namespace vellumo {

// The shard (0 .. count-1) a file belongs to, from its path alone ("\" read as "/" on Windows):
// the same on every machine, in every run and wherever the file stands in the list.
unsigned ShardOf(const std::string& path, unsigned count);

// Stands for the whole list in its order.
std::string ListFingerprint(const std::vector<std::string>& paths);
// Stands for the paths of the list whatever their order: shards of lists that differ here do
// not merge.
std::string PathSetFingerprint(std::vector<std::string> paths);

// Stands for what shapes a shard's results and its manifest's records beside the paths: the
// settings of OutputSettingsKey and the records' title, description and inclusion.
std::string ShardSettingsKey(const TImageConfig& config, const TBatchSettings& settings);

// The output folder as a shard records it: absolute, links resolved, "/" between its parts.
std::string ShardOutputFolder(const std::string& outputDir);

// What a shard writes beside its manifest (the manifest's name + ".shard"): what run it belongs
// to, and where its records stand in the whole list so that the merge can put them back in
// order. Its fields are sealed by a checksum: a file edited afterwards does not merge.
struct TShardInfo {
  unsigned shard = 0;
  unsigned count = 1;
  // Shared by all shards of one run: from the paths, the settings, the prefix, the output
  // folder, the split and the scheduler's --run-id (ShardRunId).
  std::string run;
  std::string list;         // ListFingerprint of the whole list
  std::string paths;        // PathSetFingerprint of the whole list
  std::uint64_t files = 0;  // files in the whole list
  std::string settings;     // ShardSettingsKey
  std::string prefix;       // the manifest's source prefix, as given
  std::string outputDir;    // ShardOutputFolder
  // For each record of the shard's manifest, in its order: the file's place in the whole list,
  // and its place in the list sorted by path (which orders the merge of shards whose lists hold
  // the same paths in other orders).
  std::vector<std::uint64_t> positions;
  std::vector<std::uint64_t> sortedPositions;
  // SHA-256 of the manifest's text as the shard wrote it; empty when it wrote none. A manifest
  // replaced afterwards (or a run killed between the two writes) does not merge.
  std::string manifestHash;
};

// The run id of ShardInfo's `run`; `given` is the scheduler's --run-id (may be empty).
std::string ShardRunId(const std::string& paths, const std::string& settings, const std::string& prefix,
                       const std::string& outputDir, unsigned count, const std::string& given);

// The shard file of a run over `list` (each file's path, in the list's order) whose manifest
// holds the records of the files at `positions` of the list, in that order.
TShardInfo MakeShardInfo(unsigned shard, unsigned count, const std::vector<std::string>& list,
                         const std::vector<std::uint64_t>& positions, const std::string& settings,
                         const std::string& prefix, const std::string& outputDir, const std::string& runId,
                         const std::string& manifestHash);

std::filesystem::path ShardInfoPath(const std::filesystem::path& manifest);
// The file's text: the fields, then the checksum over them.
std::string ShardInfoText(const TShardInfo& info);
// Writes it atomically; EFileError on failure.
void WriteShardInfo(const std::filesystem::path& manifest, const TShardInfo& info);
// Throws EFileError when missing, not one of ours, or changed since it was written.
TShardInfo ReadShardInfo(const std::filesystem::path& manifest);

// The records of a manifest's text; EFileError when it is not a manifest this program wrote
// (its text written again from the records must give the same bytes).
std::vector<TManifestRecord> ParseManifestText(const std::string& text);

struct TMergeResult {
  std::size_t records = 0;  // records written
  // The shards' lists held the same paths in different orders: the records follow the paths'
  // sorted order, as one run over the sorted list would have written them.
  bool pathOrder = false;
};

// Merges the manifests of all shards of one run into `out` (each given by its own name or by
// its ".shard" file's) (written atomically; its folder is created). As a single run does, no
// record at all removes an earlier `out` and writes nothing. Throws EFileError naming the shard
// and what is wrong: `out` among the inputs, a missing or extra shard, shards of other lists,
// splits, settings, prefixes, output folders or runs, a shard file or manifest changed since
// the shard wrote it.
TMergeResult MergeShardManifests(const std::filesystem::path& out, const std::vector<std::filesystem::path>& ins);

}  // namespace vellumo
