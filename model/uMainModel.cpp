/*
 * Converts the settings state to a single line of JSON and back, and keeps it in the application's
 * settings file. Saving lists the record's fields, lays the window's values over them and hands
 * the bytes to WriteFileAtomic. Loading reads the bytes, picks an encoding, parses the text, then
 * fills the record by key ignoring case and the window's values by exact key. Both sets share one
 * flat object, so a key they have in common holds the window's value.
 */
#include "uMainModel.h"

#include <QFile>
#include <QStringDecoder>
#include <nlohmann/json.hpp>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "uAppFiles.h"
#include "uEngineTypes.h"
#include "uFileUtil.h"
#include "uFormData.h"
#include "uJSONWriter.h"

namespace vellumo {

namespace {

// Keeps the file's key order: of two spellings of one field, the later one wins.
using json = nlohmann::ordered_json;

// Panel sizes when a hand-made file leaves them out.
constexpr int kDefaultOriginalWidth = 375;
constexpr int kDefaultScriptHeight = 543;
// Goes only into the window's value; the record keeps its own default of 185 when the key is
// missing.
constexpr int kDefaultFilesWidth = 247;

// The position of a name is the numeric enum value it is written for and read back as, so both
// lists must keep the order of their enums.
const char* const kResampleNames[] = {"rmNone", "rmFastest", "rmRecommended", "rmBest"};
const char* const kRotateNames[] = {"raNone", "ra90", "ra180", "ra270"};

// One key and its JSON text, in file order.
using TEntries = std::vector<std::pair<std::string, std::string>>;

// Replaces a value where it stands, so a key occurs once and keeps its first position. The match
// is exact: "jsonFilename" does not replace the record's "jSONFilename", and both end up in the
// text.
void Put(TEntries& entries, const std::string& key, std::string value) {
  for (auto& entry : entries) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries.emplace_back(key, std::move(value));
}

std::string Bool(bool v) { return v ? "true" : "false"; }
std::string Num(std::int64_t v) { return std::to_string(v); }
std::string Str(const QString& v) { return JSONQuote(std::u16string_view(reinterpret_cast<const char16_t*>(v.utf16()), static_cast<std::size_t>(v.size()))); }
std::string Str(const std::string& utf8) { return JSONQuote(std::string_view(utf8)); }

// A key is the field name without its leading f and with the next letter in lower case, which is
// how fJSONFilename gives "jSONFilename". Values are finished JSON text, so strings must pass
// through Str. Masking with 3 keeps the enum indexes inside the four-name tables: 5 would select
// entry 1.
TEntries RecordEntries(const TFormData& f) {
  return {
      {"createThumbnails", Bool(f.CreateThumbnails())},
      {"sourceDir", Str(f.SourceDir())},
      {"outputDir", Str(f.OutputDir())},
      {"filterSizeKB", Num(f.FilterSizeKB())},
      {"replaceOriginals", Bool(f.ReplaceOriginals())},
      {"deepScan", Bool(f.DeepScan())},
      {"pnlFilesWidth", Num(f.PnlFilesWidth())},
      {"pnlOriginalWidth", Num(f.PnlOriginalWidth())},
      {"applyToAll", Bool(f.ApplyToAll())},
      {"jSONFilename", Str(f.JSONFilename())},
      {"sourcePrefix", Str(f.SourcePrefix())},
      {"runScript", Bool(f.RunScript())},
      {"autoPrefix", Bool(f.AutoPrefix())},
      {"thumbnailSizePx", Num(f.ThumbnailSizePx())},
      {"freeOnChange", Bool(f.FreeOnChange())},
      {"previewModified", Bool(f.PreviewModified())},
      {"previewCompression", Bool(f.PreviewCompression())},
      {"stretch", Bool(f.Stretch())},
      {"filename", Str(f.Filename())},
      {"addToJSON", Bool(f.AddToJSON())},
      {"title", Str(f.Title())},
      {"description", Str(f.Description())},
      {"compress", Bool(f.Compress())},
      {"applyGraphics", Bool(f.ApplyGraphics())},
      {"quality", Num(f.Quality())},
      {"targetKB", Num(f.TargetKB())},
      {"shrinkByWidth", Bool(f.ShrinkByWidth())},
      {"shrinkByValue", Num(f.ShrinkByValue())},
      {"recordModified", Bool(f.RecordModified())},
      {"resampleMode", Str(std::string(kResampleNames[f.ResampleMode() & 3]))},
      {"rotateAmount", Str(std::string(kRotateNames[f.RotateAmount() & 3]))},
  };
}

// Values of the wrong JSON type read as the type's zero.
bool AsBool(const json& v) { return v.is_boolean() ? v.get<bool>() : false; }

std::int64_t AsInt64(const json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  if (v.is_number_float()) {
    // Fractions are cut towards zero, so 12.9 gives 12 and -12.9 gives -12. Whole numbers written
    // with an exponent, such as 1e3, also arrive here because the parser stores them as floating
    // point.
    const double d = std::trunc(v.get<double>());
    if (!std::isfinite(d)) return 0;
    // The bound lies just under 2^63, about 9.223e18, because converting a double outside the
    // integer's range is undefined.
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
  }
  return 0;
}

// Clamps instead of wrapping: 3000000000 becomes 2147483647 where int has 32 bits.
int AsInt(const json& v) {
  const std::int64_t n = AsInt64(v);
  if (n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (n < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(n);
}

QString AsString(const json& v) {
  return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

// The index of the matching name is the enum value, so "ra180" gives 2. Case matters here, unlike
// in the keys; an unknown name or a value that is not text gives 0, the first entry.
template <std::size_t N>
int AsEnum(const json& v, const char* const (&names)[N]) {
  const std::string name = v.is_string() ? v.get<std::string>() : std::string();
  for (std::size_t i = 0; i < N; ++i) {
    if (name == names[i]) return static_cast<int>(i);
  }
  return 0;
}

// The key of `object` that names a field: "f" + key equals the field name ignoring case.
void StoreField(TFormData& f, const std::string& key, const json& v) {
  // Lower-casing lets "jSONFilename" and "jsonFilename" reach the same setter. In text from
  // SettingsText the window's spelling comes second, so the record ends up with the window's
  // value. Keys that match no branch, such as "prefix", are ignored.
  const QString k = QString::fromStdString(key).toLower();
  if (k == "createthumbnails") f.SetCreateThumbnails(AsBool(v));
  else if (k == "sourcedir") f.SetSourceDir(AsString(v));
  else if (k == "outputdir") f.SetOutputDir(AsString(v));
  else if (k == "filtersizekb") f.SetFilterSizeKB(AsInt64(v));
  else if (k == "replaceoriginals") f.SetReplaceOriginals(AsBool(v));
  else if (k == "deepscan") f.SetDeepScan(AsBool(v));
  else if (k == "pnlfileswidth") f.SetPnlFilesWidth(AsInt(v));
  else if (k == "pnloriginalwidth") f.SetPnlOriginalWidth(AsInt(v));
  else if (k == "applytoall") f.SetApplyToAll(AsBool(v));
  else if (k == "jsonfilename") f.SetJSONFilename(AsString(v));
  else if (k == "sourceprefix") f.SetSourcePrefix(AsString(v));
  else if (k == "runscript") f.SetRunScript(AsBool(v));
  else if (k == "autoprefix") f.SetAutoPrefix(AsBool(v));
  else if (k == "thumbnailsizepx") f.SetThumbnailSizePx(AsInt(v));
  else if (k == "freeonchange") f.SetFreeOnChange(AsBool(v));
  else if (k == "previewmodified") f.SetPreviewModified(AsBool(v));
  else if (k == "previewcompression") f.SetPreviewCompression(AsBool(v));
  else if (k == "stretch") f.SetStretch(AsBool(v));
  else if (k == "filename") f.SetFilename(AsString(v).toStdString());
  else if (k == "addtojson") f.SetAddToJSON(AsBool(v));
  else if (k == "title") f.SetTitle(AsString(v).toStdString());
  else if (k == "description") f.SetDescription(AsString(v).toStdString());
  else if (k == "compress") f.SetCompress(AsBool(v));
  else if (k == "applygraphics") f.SetApplyGraphics(AsBool(v));
  else if (k == "quality") f.SetQuality(AsInt(v));
  else if (k == "targetkb") f.SetTargetKB(AsInt64(v));
  else if (k == "shrinkbywidth") f.SetShrinkByWidth(AsBool(v));
  else if (k == "shrinkbyvalue") f.SetShrinkByValue(AsInt(v));
  else if (k == "recordmodified") f.SetRecordModified(AsBool(v));
  else if (k == "resamplemode") f.SetResampleMode(static_cast<TResampleMode>(AsEnum(v, kResampleNames)));
  else if (k == "rotateamount") f.SetRotateAmount(static_cast<TRotateAmount>(AsEnum(v, kRotateNames)));
}

// The member of `object` named `key`, or null when absent.
const json& Member(const json& object, const char* key) {
  // Being static, the null can be returned by reference. The As readers turn it into false, 0 or
  // empty text, so callers need no test for a missing key.
  static const json kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

}  // namespace

QString TMainModel::SettingsPath() { return AppFilePath(QString::fromLatin1(kSettingsFileName)); }

QString TMainModel::SettingsText(const TFormState& AState) {
  TEntries entries = RecordEntries(AState.record);
  Put(entries, "sourceDir", Str(AState.sourceDir));
  Put(entries, "outputDir", Str(AState.outputDir));
  // This size is unsigned, so it is printed directly and not through Num, which takes a signed
  // value.
  Put(entries, "filterSizeKB", std::to_string(AState.filterSizeKB));
  Put(entries, "replaceOriginals", Bool(AState.replaceOriginals));
  Put(entries, "deepScan", Bool(AState.deepScan));
  Put(entries, "pnlFilesWidth", Num(AState.pnlFilesWidth));
  Put(entries, "pnlScriptHeight", Num(AState.pnlScriptHeight));
  Put(entries, "pnlOriginalWidth", Num(AState.pnlOriginalWidth));
  Put(entries, "applyToAll", Bool(AState.applyToAll));
  Put(entries, "jsonFilename", Str(AState.jsonFilename));
  Put(entries, "prefix", Str(AState.prefix));
  Put(entries, "runScript", Bool(AState.runScript));
  Put(entries, "autoPrefix", Bool(AState.autoPrefix));
  Put(entries, "createThumbnails", Bool(AState.createThumbnails));
  Put(entries, "thumbnailSizePx", Num(AState.thumbnailSizePx));

  std::string text = "{";
  bool first = true;
  for (const auto& [key, value] : entries) {
    if (!first) text += ',';
    first = false;
    text += Str(key);
    text += ':';
    text += value;
  }
  text += '}';
  // Turns each byte into one character, which SaveFormSettings reverses with toLatin1. This relies
  // on JSONQuote leaving no raw multi-byte UTF-8 in the text.
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString TMainModel::DecodeSettingsText(const QByteArray& ABytes) {
  // Without a further hint the encoding is recognised by its byte order mark. Text from
  // SaveFormSettings starts with a brace and has no mark, so it takes the local 8-bit path at the
  // end.
  auto encoding = QStringConverter::encodingForData(ABytes);
  if (encoding) {
    QStringDecoder decoder(*encoding, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(ABytes);
    // ConvertInitialBom keeps the mark as a character, so it is removed by hand: the bytes EF BB
    // BF 7B 7D become "{}".
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
  }
  return QString::fromLocal8Bit(ABytes);
}

std::optional<TFormState> TMainModel::ParseSettingsText(const QString& AText) {
  const QString trimmed = AText.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // The last argument turns parser exceptions off, so malformed text comes back as a discarded
  // value and is reported with the same exception as an array or a number. A bare null is no error
  // and, like blank text, gives no state.
  const json object = json::parse(trimmed.toStdString(), nullptr, false);
  if (object.is_discarded() || !(object.is_object() || object.is_null())) {
    throw Exception(kNotAValidObject);
  }
  if (!object.is_object()) return std::nullopt;

  // Building the record applies its defaults, so a field whose key is missing keeps its default
  // there, while the window's own values start at zero.
  TFormState state;
  // The record: every key that names one of its fields, ignoring case.
  TFormData& f = state.record;
  for (const auto& [key, value] : object.items()) StoreField(f, key, value);
  // The values are stored as they stand, not as changes: the two flags are the file's own.
  f.SetRecordModified(AsBool(Member(object, "recordModified")));
  f.SetPreviewModified(AsBool(Member(object, "previewModified")));

  // The window's values, under their exact names.
  state.sourceDir = AsString(Member(object, "sourceDir"));
  state.outputDir = AsString(Member(object, "outputDir"));
  const std::int64_t filter = AsInt64(Member(object, "filterSizeKB"));
  // Only the window's value is raised to 0: a size of -5 stays -5 in the record.
  state.filterSizeKB = filter < 0 ? 0 : static_cast<std::uint64_t>(filter);
  state.replaceOriginals = AsBool(Member(object, "replaceOriginals"));
  state.deepScan = AsBool(Member(object, "deepScan"));
  state.applyToAll = AsBool(Member(object, "applyToAll"));
  state.jsonFilename = AsString(Member(object, "jsonFilename"));
  state.runScript = AsBool(Member(object, "runScript"));
  state.prefix = AsString(Member(object, "prefix"));
  state.autoPrefix = AsBool(Member(object, "autoPrefix"));
  state.createThumbnails = AsBool(Member(object, "createThumbnails"));
  state.thumbnailSizePx = AsInt(Member(object, "thumbnailSizePx"));

  // Panel sizes: only when the file's text names the panel at all, as it is spelled.
  state.pnlOriginalWidth = AText.contains(QStringLiteral("pnlOriginalWidth"))
                               ? AsInt(Member(object, "pnlOriginalWidth"))
                               : kDefaultOriginalWidth;
  // The search covers the whole text, not just the keys. If "pnlScript" occurs somewhere but there
  // is no pnlScriptHeight key, the height is 0 and not 543.
  state.pnlScriptHeight = AText.contains(QStringLiteral("pnlScript"))
                              ? AsInt(Member(object, "pnlScriptHeight"))
                              : kDefaultScriptHeight;
  state.pnlFilesWidth = AText.contains(QStringLiteral("pnlFiles"))
                            ? AsInt(Member(object, "pnlFilesWidth"))
                            : kDefaultFilesWidth;
  return state;
}

void TMainModel::SaveFormSettings(const TFormState& AState) const {
  const QByteArray text = SettingsText(AState).toLatin1();
  WriteFileAtomic(PathFromUtf8(SettingsPath().toStdString()), text.constData(),
                  static_cast<std::size_t>(text.size()));
}

// An empty result stands for having no saved state: defaults were asked for, or the file is
// missing or blank. Asking for defaults leaves the file itself untouched. A file that exists but
// cannot be opened throws, so it is not mistaken for a missing one.
std::optional<TFormState> TMainModel::LoadFormSettings(bool ARestoreDefaults) const {
  const QString path = SettingsPath();
  if (ARestoreDefaults || !QFile::exists(path)) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw EFileError("Cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
  }
  return ParseSettingsText(DecodeSettingsText(file.readAll()));
}

}  // namespace vellumo
