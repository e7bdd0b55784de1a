#include "uShard.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "uContentHash.h"
#include "uEngineTypes.h"
#include "uFileUtil.h"
#include "uJSONWriter.h"

namespace fs = std::filesystem;

namespace vellumo {

namespace {

const char* const kShardFormat = "vellumo-shard 1";

std::string ReadText(const fs::path& path) {
  const TBytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

unsigned ShardOf(const std::string& path, unsigned count) {
  if (count <= 1) return 0;
  std::string key = path;
#ifdef _WIN32
  std::replace(key.begin(), key.end(), '\\', '/');
#endif
  const std::string digest = Sha256Hex(key);
  const std::uint64_t value = std::stoull(digest.substr(0, 16), nullptr, 16);
  return static_cast<unsigned>(value % count);
}

std::string ListFingerprint(const std::vector<std::string>& paths) {
  TSha256 hash;
  for (const std::string& p : paths) {
    hash.Add(p);
    hash.Add(std::string_view("\0", 1));
  }
  return hash.HexDigest();
}

fs::path ShardInfoPath(const fs::path& manifest) {
  fs::path p = manifest;
  p += ".shard";
  return p;
}

std::string ShardInfoText(const TShardInfo& info) {
  std::string text = "{\"format\": " + JSONQuote(std::string_view(kShardFormat));
  text += ", \"shard\": " + std::to_string(info.shard);
  text += ", \"of\": " + std::to_string(info.count);
  text += ", \"list\": " + JSONQuote(std::string_view(info.list));
  text += ", \"files\": " + std::to_string(info.files);
  text += ", \"positions\": [";
  for (std::size_t i = 0; i < info.positions.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(info.positions[i]);
  }
  text += "], \"manifestSHA256\": " + JSONQuote(std::string_view(info.manifestHash)) + "}\n";
  return text;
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
  try {
    const nlohmann::json j = nlohmann::json::parse(ReadText(path));
    if (j.at("format").get<std::string>() != kShardFormat) throw EFileError("unknown format");
    TShardInfo info;
    info.shard = j.at("shard").get<unsigned>();
    info.count = j.at("of").get<unsigned>();
    info.list = j.at("list").get<std::string>();
    info.files = j.at("files").get<std::uint64_t>();
    info.positions = j.at("positions").get<std::vector<std::uint64_t>>();
    info.manifestHash = j.at("manifestSHA256").get<std::string>();
    if (info.count == 0 || info.shard >= info.count) throw EFileError("shard out of range");
    return info;
  } catch (const std::exception& e) {
    throw EFileError(PathToUtf8(path) + " cannot be read: " + e.what());
  }
}

std::vector<TManifestRecord> ParseManifestText(const std::string& text) {
  std::vector<TManifestRecord> records;
  try {
    const nlohmann::json j = nlohmann::json::parse(text);
    if (!j.is_array()) throw EFileError("not a JSON array");
    for (const nlohmann::json& o : j) {
      TManifestRecord r;
      for (const auto& [key, value] : o.items()) {
        if (key == "title") r.title = value.get<std::string>();
        else if (key == "description") r.description = value.get<std::string>();
        else if (key == "thumbnail") r.thumbnail = value.get<std::string>();
        else if (key == "original") r.original = value.get<std::string>();
        else if (key == "fileSizeKB") r.fileSizeKB = value.get<std::uint64_t>();
        else if (key == "uncompressedFileSizeKB") r.uncompressedFileSizeKB = value.get<std::uint64_t>();
        else throw EFileError("unknown key \"" + key + "\"");
      }
      if (!o.contains("original") || !o.contains("fileSizeKB") || !o.contains("uncompressedFileSizeKB")) {
        throw EFileError("a record lacks original or its sizes");
      }
      records.push_back(std::move(r));
    }
  } catch (const EFileError&) {
    throw;
  } catch (const std::exception& e) {
    throw EFileError(e.what());
  }
  // The merge promises the bytes a single run writes: a manifest that does not come back
  // byte for byte (edited by hand, another writer) would not keep that promise.
  if (ManifestText(records) != text) throw EFileError("its text is not in the layout this program writes");
  return records;
}

std::size_t MergeShardManifests(const fs::path& out, const std::vector<fs::path>& ins) {
  if (ins.empty()) throw EFileError("no manifest to merge");
  std::map<std::uint64_t, TManifestRecord> byPosition;
  std::map<unsigned, fs::path> shards;
  TShardInfo first;
  for (std::size_t n = 0; n < ins.size(); ++n) {
    // A shard's .shard file stands for its manifest: a shard without records writes only that.
    fs::path in = ins[n];
    if (in.extension() == ".shard") in.replace_extension();
    const TShardInfo info = ReadShardInfo(in);
    if (n == 0) {
      first = info;
    } else if (info.count != first.count || info.list != first.list || info.files != first.files) {
      throw EFileError(PathToUtf8(in) + " is a shard of another list or split than " + PathToUtf8(ins[0]));
    }
    if (const auto [it, added] = shards.emplace(info.shard, in); !added) {
      throw EFileError(PathToUtf8(in) + " and " + PathToUtf8(it->second) + " are both shard " +
                       std::to_string(info.shard) + " of " + std::to_string(info.count));
    }
    std::vector<TManifestRecord> records;
    std::error_code ec;
    if (!info.positions.empty() || fs::exists(in, ec)) {
      try {
        const std::string text = ReadText(in);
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
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::uint64_t position = info.positions[i];
      if (position >= info.files || !byPosition.emplace(position, std::move(records[i])).second) {
        throw EFileError(PathToUtf8(in) + " names a file of the list that is out of range or listed twice");
      }
    }
  }
  std::string missing;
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
  std::vector<TManifestRecord> merged;
  merged.reserve(byPosition.size());
  for (auto& [position, record] : byPosition) merged.push_back(std::move(record));
  WriteManifestAt(out, merged, true);
  return merged.size();
}

}  // namespace vellumo
