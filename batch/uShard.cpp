/*
 * Deals a run's files out to shards by a hash of their paths, and later joins the manifests the
 * shards wrote into one. MakeShardInfo gathers what a shard has to prove about its run:
 * fingerprints of the list, the settings and the output folder, and the places of its records in
 * the whole list. WriteShardInfo puts this beside the manifest under a checksum.
 * MergeShardManifests reads it back through ReadShardInfo, checks each shard against the first
 * one, parses the manifests and orders the records by those places. Shards exchange nothing while
 * they run, so these values must come out equal wherever they are computed.
 */
#include "uShard.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "uContentHash.h"
#include "uEngineTypes.h"
#include "uFileUtil.h"
#include "uJSONWriter.h"
#include "uOutputSettings.h"

namespace fs = std::filesystem;

namespace vellumo {

namespace {

// Goes into each shard file and must match when it is read. The earlier name is known only so that
// such a file gets a message of its own.
const char* const kShardFormat = "vellumo-shard 2";
const char* const kEarlierShardFormat = "vellumo-shard 1";

std::string ReadText(const fs::path& path) {
  const TBytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// The answer depends on the path's text and the count alone, so shards that run apart agree on it,
// and adding or removing other files moves none. Another count deals the files out anew. Example:
// a digest that begins with 000000000000000a is 10, which with 4 shards gives shard 2.
unsigned ShardOf(const std::string& path, unsigned count) {
  if (count <= 1) return 0;
  std::string key = path;
#ifdef _WIN32
  // A path written with either separator must land in the same shard.
  std::replace(key.begin(), key.end(), '\\', '/');
#endif
  const std::string digest = Sha256Hex(key);
  // 16 hexadecimal digits fill the 64 bits exactly; a longer piece could overflow, and stoull
  // would throw.
  const std::uint64_t value = std::stoull(digest.substr(0, 16), nullptr, 16);
  return static_cast<unsigned>(value % count);
}

// Depends on the order of the paths. The zero byte after each one keeps {"ab", "c"} apart from
// {"a", "bc"}.
std::string ListFingerprint(const std::vector<std::string>& paths) {
  TSha256 hash;
  for (const std::string& p : paths) {
    hash.Add(p);
    // The length is given because a view made from the bare literal would end at the zero byte and
    // add nothing.
    hash.Add(std::string_view("\0", 1));
  }
  return hash.HexDigest();
}

// Sorts its own copy, so lists with the same paths in another order get the same value. Repeated
// paths still count.
std::string PathSetFingerprint(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return ListFingerprint(paths);
}

std::string ShardSettingsKey(const TImageConfig& config, const TBatchSettings& settings) {
  std::string text = OutputSettingsText(config, settings);
  // What the records say beside the results; the prefix is a field of its own.
  text += "addToJSON=" + std::to_string(config.AddToJSON()) + ";";
  // Quoted because these are free text: a title that contains ";description=" must not read as the
  // next field.
  text += "title=" + JSONQuote(std::string_view(config.Title())) + ";";
  text += "description=" + JSONQuote(std::string_view(config.Description())) + ";";
  return Sha256Hex(text);
}

// Brings different spellings of one folder to one text, since RunDifference compares these as
// plain strings. A step that fails leaves the result of the step before it, so a folder that
// cannot be resolved still gets a text.
std::string ShardOutputFolder(const std::string& outputDir) {
  std::error_code ec;
  fs::path folder = fs::absolute(PathFromUtf8(outputDir), ec);
  if (ec) folder = PathFromUtf8(outputDir);
  const fs::path resolved = fs::weakly_canonical(folder, ec);
  if (!ec) folder = resolved;
  // Normalizing keeps a separator at the end, so "out/" and "out" would still differ; the loop
  // below drops it but leaves a lone "/" for the root.
  std::string text = PathToUtf8(folder.lexically_normal());
#ifdef _WIN32
  std::replace(text.begin(), text.end(), '\\', '/');
#endif
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Each shard works this out for itself. MakeShardInfo passes the fingerprint of the sorted paths,
// so shards that listed the files in different orders still share a run. `given` tells apart runs
// that are alike in everything else.
std::string ShardRunId(const std::string& paths, const std::string& settings, const std::string& prefix,
                       const std::string& outputDir, unsigned count, const std::string& given) {
  // Each part quoted, so that no two different sets of parts join into the same text.
  std::string text = "run";
  for (const std::string& part : {paths, settings, prefix, outputDir, std::to_string(count), given}) {
    text += ";" + JSONQuote(std::string_view(part));
  }
  return Sha256Hex(text);
}

// `list` is the whole run's list, not the shard's share. `positions` holds indexes into it, one
// for each manifest record and in the order of the records; the merge pairs the two by index.
TShardInfo MakeShardInfo(unsigned shard, unsigned count, const std::vector<std::string>& list,
                         const std::vector<std::uint64_t>& positions, const std::string& settings,
                         const std::string& prefix, const std::string& outputDir, const std::string& runId,
                         const std::string& manifestHash) {
  TShardInfo info;
  info.shard = shard;
  info.count = count;
  info.list = ListFingerprint(list);
  info.paths = PathSetFingerprint(list);
  info.files = list.size();
  info.settings = settings;
  info.prefix = prefix;
  info.outputDir = outputDir;
  info.run = ShardRunId(info.paths, settings, prefix, outputDir, count, runId);
  info.positions = positions;
  // Each file's place in the sorted list.
  std::vector<std::size_t> order(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return list[a] < list[b]; });
  std::vector<std::uint64_t> rank(list.size());
  // Turns "which file is at place r" into "which place has file i". Example: the list c, a, b
  // gives order 1, 2, 0 and rank 2, 0, 1, so positions 0 and 2 become sorted positions 2 and 1.
  for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
  // A position beyond the list is kept as it is: it is not below `files`, so the merge refuses it.
  for (const std::uint64_t p : positions) info.sortedPositions.push_back(p < rank.size() ? rank[p] : p);
  info.manifestHash = manifestHash;
  return info;
}

// Appends to the whole name: "a.json" becomes "a.json.shard". The merge relies on this when it
// strips the last extension to get the manifest's name back.
fs::path ShardInfoPath(const fs::path& manifest) {
  fs::path p = manifest;
  p += ".shard";
  return p;
}

namespace {

std::string Numbers(const std::vector<std::uint64_t>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(values[i]);
  }
  return text + "]";
}

// Every field but the checksum, in a fixed order: what the checksum is taken over.
std::string ShardInfoFields(const TShardInfo& info) {
  auto quote = [](const std::string& s) { return JSONQuote(std::string_view(s)); };
  // The object is left open; ShardInfoText adds the checksum and the closing brace. ReadShardInfo
  // builds this text again from the parsed values, so a change to the order, the spacing or the
  // set of fields makes shard files written before fail their checksum, unless the format name
  // changes too.
  std::string text = "{\"format\": " + quote(kShardFormat);
  text += ", \"run\": " + quote(info.run);
  text += ", \"shard\": " + std::to_string(info.shard);
  text += ", \"of\": " + std::to_string(info.count);
  text += ", \"list\": " + quote(info.list);
  text += ", \"paths\": " + quote(info.paths);
  text += ", \"files\": " + std::to_string(info.files);
  text += ", \"settings\": " + quote(info.settings);
  text += ", \"prefix\": " + quote(info.prefix);
  text += ", \"outputDir\": " + quote(info.outputDir);
  text += ", \"positions\": " + Numbers(info.positions);
  text += ", \"sortedPositions\": " + Numbers(info.sortedPositions);
  text += ", \"manifestSHA256\": " + quote(info.manifestHash);
  return text;
}

}  // namespace

std::string ShardInfoText(const TShardInfo& info) {
  const std::string fields = ShardInfoFields(info);
  return fields + ", \"checksum\": " + JSONQuote(std::string_view(Sha256Hex(fields))) + "}\n";
}

void WriteShardInfo(const fs::path& manifest, const TShardInfo& info) {
  WriteFileAtomic(ShardInfoPath(manifest), ShardInfoText(info));
}

TShardInfo ReadShardInfo(const fs::path& manifest) {
  const fs::path path = ShardInfoPath(manifest);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    throw EFileError(PathToUtf8(manifest) + " has no " + PathToUtf8(path.filename()) +
                     " beside it: it was not written by a run with --shard");
  }
  TShardInfo info;
  std::string checksum;
  try {
    const nlohmann::json j = nlohmann::json::parse(ReadText(path));
    const std::string format = j.at("format").get<std::string>();
    // Tested before the other fields are read, because an earlier file lacks some of them and
    // would otherwise fail with a message about a missing key.
    if (format == kEarlierShardFormat) {
      throw EFileError("it was written by an earlier version, which did not record the run: run the shards again");
    }
    if (format != kShardFormat) throw EFileError("unknown format");
    info.run = j.at("run").get<std::string>();
    info.shard = j.at("shard").get<unsigned>();
    info.count = j.at("of").get<unsigned>();
    info.list = j.at("list").get<std::string>();
    info.paths = j.at("paths").get<std::string>();
    info.files = j.at("files").get<std::uint64_t>();
    info.settings = j.at("settings").get<std::string>();
    info.prefix = j.at("prefix").get<std::string>();
    info.outputDir = j.at("outputDir").get<std::string>();
    info.positions = j.at("positions").get<std::vector<std::uint64_t>>();
    info.sortedPositions = j.at("sortedPositions").get<std::vector<std::uint64_t>>();
    info.manifestHash = j.at("manifestSHA256").get<std::string>();
    checksum = j.at("checksum").get<std::string>();
  } catch (const std::exception& e) {
    // Failures of reading, parsing and the format tests above all end here and get the path put in
    // front, which is why those messages name no file.
    throw EFileError(PathToUtf8(path) + " cannot be read: " + e.what());
  }
  // Taken over the parsed values, not the file's own text, so different white space passes but a
  // changed value does not.
  if (Sha256Hex(ShardInfoFields(info)) != checksum) {
    throw EFileError(PathToUtf8(path) + " was changed after its shard wrote it (its checksum does not match "
                     "its fields): run that shard again");
  }
  // A matching checksum shows only that the fields are as written. The merge needs more: shards
  // count from 0, so of 4 the last is 3, and both position lists are indexed by the same record
  // number.
  if (info.count == 0 || info.shard >= info.count || info.sortedPositions.size() != info.positions.size()) {
    throw EFileError(PathToUtf8(path) + " cannot be read: its fields do not fit together");
  }
  return info;
}

std::vector<TManifestRecord> ParseManifestText(const std::string& text) {
  std::vector<TManifestRecord> records;
  try {
    const nlohmann::json j = nlohmann::json::parse(text);
    if (!j.is_array()) throw EFileError("not a JSON array");
    for (const nlohmann::json& o : j) {
      TManifestRecord r;
      for (const auto& [key, value] : o.items()) {
        // A key with no field in the record would be lost when the merged manifest is written, so
        // it is refused by name.
        if (key == "title") r.title = value.get<std::string>();
        else if (key == "description") r.description = value.get<std::string>();
        else if (key == "thumbnail") r.thumbnail = value.get<std::string>();
        else if (key == "original") r.original = value.get<std::string>();
        else if (key == "fileSizeKB") r.fileSizeKB = value.get<std::uint64_t>();
        else if (key == "uncompressedFileSizeKB") r.uncompressedFileSizeKB = value.get<std::uint64_t>();
        else throw EFileError("unknown key \"" + key + "\"");
      }
      // Asked of the JSON object, since a field left at its default would not show that its key
      // was missing.
      if (!o.contains("original") || !o.contains("fileSizeKB") || !o.contains("uncompressedFileSizeKB")) {
        throw EFileError("a record lacks original or its sizes");
      }
      records.push_back(std::move(r));
    }
  } catch (const EFileError&) {
    // Passed on with its own message; failures of the JSON library become EFileError below, so a
    // caller has one type to handle.
    throw;
  } catch (const std::exception& e) {
    throw EFileError(e.what());
  }
  // The merge promises the bytes a single run writes: a manifest that does not come back
  // byte for byte (edited by hand, another writer) would not keep that promise.
  if (ManifestText(records) != text) throw EFileError("its text is not in the layout this program writes");
  return records;
}

namespace {

bool SamePath(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // Compares the files themselves, so two links to one file are the same. It needs both to exist,
  // and OUT often does not yet; then the resolved paths are compared.
  if (fs::equivalent(a, b, ec)) return true;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return ca.lexically_normal() == cb.lexically_normal();
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Why `info` (of `name`) is not of the same run as `first` (of `firstName`); empty when it is.
std::string RunDifference(const TShardInfo& info, const std::string& name, const TShardInfo& first,
                          const std::string& firstName) {
  const std::string against = " than " + firstName;
  if (info.count != first.count) {
    return name + " is a shard of " + std::to_string(info.count) + ", " + firstName + " of " +
           std::to_string(first.count) + ": shards of another split";
  }
  // The order of the list is left out on purpose: shards may differ in it, and the merge then goes
  // by sorted positions.
  if (info.paths != first.paths || info.files != first.files) {
    return name + " is a shard of another list" + against + " (" + std::to_string(info.files) + " against " +
           std::to_string(first.files) + " files, or other paths)";
  }
  if (info.settings != first.settings) {
    return name + " was run with other settings" + against +
           " (quality or target, graphics, thumbnails, metadata, title or description)";
  }
  if (info.prefix != first.prefix) {
    return name + " was run with --prefix " + Quoted(info.prefix) + ", " + firstName + " with " +
           Quoted(first.prefix);
  }
  if (info.outputDir != first.outputDir) {
    return name + " wrote its results into " + info.outputDir + ", " + firstName + " into " + first.outputDir;
  }
  // The run id is a hash that covers the fields compared above, so it comes last: a difference in
  // one of them is named for what it is, and what remains is the id the user gave.
  if (info.run != first.run) {
    return name + " belongs to another run" + against + " (run " + info.run.substr(0, 12) + " against " +
           first.run.substr(0, 12) + "): the shards of one run are given the same --run-id";
  }
  return {};
}

}  // namespace

// OUT is written only after every shard has passed every check, so a refused merge leaves it as it
// was.
TMergeResult MergeShardManifests(const fs::path& out, const std::vector<fs::path>& ins) {
  if (ins.empty()) throw EFileError("no manifest to merge");
  // Before anything is read: the merge replaces OUT.
  for (const fs::path& given : ins) {
    fs::path manifest = given;
    if (manifest.extension() == ".shard") manifest.replace_extension();
    // Both files of a shard are guarded, whichever of the two was given.
    if (SamePath(out, manifest) || SamePath(out, ShardInfoPath(manifest))) {
      throw EFileError("OUT " + PathToUtf8(out) + " is one of the shards given (" + PathToUtf8(given) +
                       "): the merge would overwrite it. Choose another OUT");
    }
  }
  struct TShard {
    fs::path in;
    TShardInfo info;
    std::vector<TManifestRecord> records;
  };
  std::vector<TShard> read;
  std::map<unsigned, fs::path> shards;
  for (std::size_t n = 0; n < ins.size(); ++n) {
    // A shard's .shard file stands for its manifest: a shard without records writes only that.
    fs::path in = ins[n];
    if (in.extension() == ".shard") in.replace_extension();
    TShardInfo info = ReadShardInfo(in);
    // Comparing with the first shard is enough: those that equal it also equal each other.
    if (n > 0) {
      const std::string difference = RunDifference(info, PathToUtf8(in), read[0].info, PathToUtf8(read[0].in));
      if (!difference.empty()) throw EFileError(difference);
    }
    if (const auto [it, added] = shards.emplace(info.shard, in); !added) {
      throw EFileError(PathToUtf8(in) + " and " + PathToUtf8(it->second) + " are both shard " +
                       std::to_string(info.shard) + " of " + std::to_string(info.count));
    }
    std::vector<TManifestRecord> records;
    std::error_code ec;
    // A shard without records may have no manifest and then counts as empty, but one that is there
    // is still checked.
    if (!info.positions.empty() || fs::exists(in, ec)) {
      try {
        const std::string text = ReadText(in);
        // Ties the pair together: a manifest left from another run may be well formed and yet not
        // belong to these positions.
        if (Sha256Hex(text) != info.manifestHash) {
          throw EFileError("it is not the manifest its shard file was written with");
        }
        records = ParseManifestText(text);
      } catch (const std::exception& e) {
        throw EFileError(PathToUtf8(in) + " cannot be merged: " + e.what());
      }
    }
    if (records.size() != info.positions.size()) {
      throw EFileError(PathToUtf8(in) + " holds " + std::to_string(records.size()) + " records, its shard file " +
                       std::to_string(info.positions.size()));
    }
    read.push_back({in, std::move(info), std::move(records)});
  }
  // Taken only after the loop, since a growing vector moves its elements and would leave the
  // reference dangling.
  const TShardInfo& first = read[0].info;
  std::string missing;
  // With 4 shards of which 0 and 2 were read, this gives "1, 3".
  for (unsigned k = 0; k < first.count; ++k) {
    if (shards.count(k)) continue;
    if (!missing.empty()) missing += ", ";
    missing += std::to_string(k);
  }
  if (!missing.empty()) {
    throw EFileError("shards missing (K of 0.." + std::to_string(first.count - 1) + "): " + missing +
                     ". The merged manifest would lack their files; a shard that listed nothing "
                     "wrote only its .shard file, which can be given instead of its manifest");
  }
  // Lists in one order give that order, byte for byte one run's; lists holding the same paths in
  // other orders have no order in common but the paths' own.
  TMergeResult result;
  // One list in another order switches all shards to sorted positions, because places from two
  // different orders cannot be mixed.
  for (const TShard& s : read) result.pathOrder = result.pathOrder || s.info.list != first.list;
  // The map's key order does the interleaving: positions 0 and 3 from one shard and 1 and 2 from
  // another come out as 0, 1, 2, 3. Places without a record are simply passed over.
  std::map<std::uint64_t, TManifestRecord> byPosition;
  for (TShard& s : read) {
    const std::vector<std::uint64_t>& positions = result.pathOrder ? s.info.sortedPositions : s.info.positions;
    for (std::size_t i = 0; i < s.records.size(); ++i) {
      const std::uint64_t position = positions[i];
      // A place taken twice means two records claim one file. The record may already have been
      // moved from by then, which does not matter as the merge ends here.
      if (position >= s.info.files || !byPosition.emplace(position, std::move(s.records[i])).second) {
        throw EFileError(PathToUtf8(s.in) + " names a file of the list that is out of range or listed twice");
      }
    }
  }
  std::vector<TManifestRecord> merged;
  merged.reserve(byPosition.size());
  for (auto& [position, record] : byPosition) merged.push_back(std::move(record));
  WriteManifestAt(out, merged, true);
  result.records = merged.size();
  return result;
}

}  // namespace vellumo
