/*
 * Builds manifest records from paths, texts and sizes, lays them out as JSON text by hand, and
 * writes or removes the file. MakeManifestRecord and MakeManifestFormat look on disk for the
 * thumbnail, so it must be written before they are called; putting format entries into a record is
 * left to the caller. ManifestText formats what the records hold without touching the disk, and
 * WriteManifestFile settles the path before handing over to WriteManifestAt.
 */
#include "uManifest.h"

#include <system_error>

#include "uEngineTypes.h"
#include "uFileUtil.h"
#include "uJSONWriter.h"

namespace fs = std::filesystem;

namespace vellumo {

namespace {

const char* const kLineBreak = "\r\n";

std::string FileNamePart(const std::string& path) {
  // Both delimiters count, so names recorded on either kind of system give their file name.
  const std::size_t pos = path.find_last_of("/\\");
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

bool EndsWith(const std::string& s, char c) { return !s.empty() && s.back() == c; }

}  // namespace

// A prefix with neither delimiter runs straight into the file name: "web-" and a.jpg give
// web-a.jpg, while "img/web" becomes "img/web/". A prefix holding both kinds is treated as a "/"
// one.
std::string ManifestPrefix(const std::string& prefixField) {
  std::string prefix = prefixField;
  if (prefix.empty()) return prefix;
  if (prefix.find('/') != std::string::npos) {
    if (!EndsWith(prefix, '/')) prefix += '/';
  } else if (prefix.find('\\') != std::string::npos) {
    if (!EndsWith(prefix, '\\')) prefix += '\\';
  }
  return prefix;
}

namespace {

std::string RecordPrefix(const std::string& prefixField, const std::string& subFolder) {
  // Remote paths use "/" whatever the prefix's own delimiter.
  return ManifestPrefix(prefixField) + (subFolder.empty() ? "" : subFolder + "/");
}

// An error from the exists call counts as not there, so a record then goes without its thumbnail
// and the run continues.
bool Exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(PathFromUtf8(path), ec);
}

// One object in the file's layout: "{", each key on a line of its own one level deeper than
// the object's closing brace. Keys are put in ascending code order by the caller.
class TObjectText {
 public:
  // The brace lands where the text ends, so the caller must have written the line break and
  // indentation before it. No destructor closes the object: Close must be called once, after the
  // last Put.
  TObjectText(std::string& text, int indent) : fText(text), fIndent(indent) { fText += '{'; }
  // The value goes in as it stands, so strings must come already quoted. The comma is written
  // before a key, not after it, so none trails when optional keys are left out.
  void Put(const char* key, const std::string& jsonValue) {
    if (!fFirst) fText += ',';
    fFirst = false;
    fText += kLineBreak;
    fText.append(static_cast<std::size_t>(fIndent) + 1, ' ');
    fText += JSONQuote(std::string_view(key));
    fText += ": ";
    fText += jsonValue;
  }
  void Close() {
    fText += kLineBreak;
    fText.append(static_cast<std::size_t>(fIndent), ' ');
    fText += '}';
  }

 private:
  std::string& fText;
  int fIndent;
  bool fFirst = true;
};

// The formats list of a record at the record keys' indentation: one object per format.
std::string FormatsValue(const std::vector<TManifestFormat>& formats) {
  std::string text = "[";
  text += kLineBreak;
  // Three blanks, one more than the record's keys have; the keys of each format object then stand
  // at four. A later object follows its comma on the same line, as "},{".
  text += "   ";
  bool first = true;
  for (const TManifestFormat& f : formats) {
    if (!first) text += ',';
    first = false;
    TObjectText object(text, 3);
    object.Put("fileSizeKB", std::to_string(f.fileSizeKB));
    object.Put("format", JSONQuote(f.format));
    object.Put("image", JSONQuote(f.image));
    if (f.thumbnail) object.Put("thumbnail", JSONQuote(*f.thumbnail));
    object.Close();
  }
  text += ']';
  return text;
}

}  // namespace

TManifestFormat MakeManifestFormat(const std::string& prefixField, const std::string& format,
                                   const std::string& imagePath, const std::string& thumbnailPath,
                                   std::uint64_t sizeKB, const std::string& subFolder) {
  const std::string prefix = RecordPrefix(prefixField, subFolder);
  TManifestFormat f;
  f.format = format;
  f.image = prefix + FileNamePart(imagePath);
  if (Exists(thumbnailPath)) f.thumbnail = prefix + FileNamePart(thumbnailPath);
  f.fileSizeKB = sizeKB;
  return f;
}

TManifestRecord MakeManifestRecord(const std::string& prefixField, const std::string& sourcePath,
                                   const std::string& title, const std::string& description,
                                   const std::string& thumbnailPath, std::uint64_t originalKB,
                                   std::uint64_t compressedKB, const std::string& subFolder) {
  const std::string prefix = RecordPrefix(prefixField, subFolder);
  TManifestRecord r;
  // An optional left unset is what makes ManifestText drop the key; an empty string stored here
  // would be written as an empty title.
  if (!title.empty()) r.title = title;
  if (!description.empty()) r.description = description;
  if (Exists(thumbnailPath)) r.thumbnail = prefix + FileNamePart(thumbnailPath);
  r.original = prefix + FileNamePart(sourcePath);
  r.uncompressedFileSizeKB = originalKB;
  r.fileSizeKB = compressedKB;
  return r;
}

std::string ManifestText(const std::vector<TManifestRecord>& records) {
  std::string text = "[";
  text += kLineBreak;
  text += ' ';
  bool firstRecord = true;
  for (const TManifestRecord& r : records) {
    if (!firstRecord) text += ',';
    firstRecord = false;
    TObjectText object(text, 1);
    // Keys in ascending code order.
    if (r.description) object.Put("description", JSONQuote(*r.description));
    // Nothing sorts the keys, so a new one must be placed by hand: "fileSizeKB" comes before
    // "formats" because "i" is below "o".
    object.Put("fileSizeKB", std::to_string(r.fileSizeKB));
    if (!r.formats.empty()) object.Put("formats", FormatsValue(r.formats));
    object.Put("original", JSONQuote(r.original));
    if (r.thumbnail) object.Put("thumbnail", JSONQuote(*r.thumbnail));
    if (r.title) object.Put("title", JSONQuote(*r.title));
    object.Put("uncompressedFileSizeKB", std::to_string(r.uncompressedFileSizeKB));
    object.Close();
  }
  text += ']';
  return text;
}

// The casts matter where char is signed: UTF-8 bytes from 0x80 up would be negative there, count
// as below a blank and be cut off. Text of blanks alone gives an empty string.
std::string TrimControls(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

fs::path WriteManifestFile(const std::string& outputDir, const std::string& name,
                           const std::vector<TManifestRecord>& records, bool include) {
  const std::string trimmedName = TrimControls(name);
  // Without a name there is no path to write or clear, so the disk is left untouched even when
  // include is false.
  if (trimmedName.empty()) return {};
  std::string dir = TrimControls(outputDir);
  // An empty folder gets no separator: one would turn a relative name into a path from the root.
  if (!dir.empty() && dir.back() != '/' && dir.back() != static_cast<char>(fs::path::preferred_separator)) {
    dir += static_cast<char>(fs::path::preferred_separator);
  }
  const fs::path path = PathFromUtf8(dir + trimmedName);
  WriteManifestAt(path, records, include);
  return path;
}

void WriteManifestAt(const fs::path& path, const std::vector<TManifestRecord>& records, bool include) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
      throw EFileError("Cannot create folder " + PathToUtf8(path.parent_path()) + ": " + ec.message());
    }
  }
  if (include && !records.empty()) {
    // Replaces an earlier manifest only once the new one is safely on disk.
    WriteFileAtomic(path, ManifestText(records));
  } else if (fs::is_regular_file(path, ec)) {
    // Reached for a regular file only, so a folder of the same name is left in place.
    fs::remove(path, ec);
  }
}

}  // namespace vellumo
