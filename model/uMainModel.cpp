#include "uMainModel.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QStringDecoder>
#include <nlohmann/json.hpp>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "uAppFiles.h"
#include "uFileUtil.h"
#include "uFormData.h"
#include "uFrmMain.h"
#include "uJSONWriter.h"
#include "uMainController.h"

namespace vellumo {

namespace {

// Keeps the file's key order: of two spellings of one field, the later one wins.
using json = nlohmann::ordered_json;

// Panel sizes when a hand-made file leaves them out.
constexpr int kDefaultOriginalWidth = 375;
constexpr int kDefaultScriptHeight = 543;
constexpr int kDefaultFilesWidth = 247;

const char* const kResampleNames[] = {"rmNone", "rmFastest", "rmRecommended", "rmBest"};
const char* const kRotateNames[] = {"raNone", "ra90", "ra180", "ra270"};

// One key and its JSON text, in file order.
using TEntries = std::vector<std::pair<std::string, std::string>>;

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
    const double d = std::trunc(v.get<double>());
    if (!std::isfinite(d)) return 0;
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
  }
  return 0;
}

int AsInt(const json& v) {
  const std::int64_t n = AsInt64(v);
  if (n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (n < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(n);
}

QString AsString(const json& v) {
  return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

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

// The file's text: a byte-order mark chooses the encoding, otherwise the system's.
QString DecodeSettingsText(const QByteArray& bytes) {
  auto encoding = QStringConverter::encodingForData(bytes);
  if (encoding) {
    QStringDecoder decoder(*encoding, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
  }
  return QString::fromLocal8Bit(bytes);
}

// The member of `object` named `key`, or null when absent.
const json& Member(const json& object, const char* key) {
  static const json kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

}  // namespace

TMainModel::TMainModel(QObject* AOwnerController)
    : fMainController(qobject_cast<TMainController*>(AOwnerController)) {
  if (!fMainController) throw EUnsupportedClassType();
}

QString TMainModel::SettingsPath() { return AppFilePath(QString::fromLatin1(kSettingsFileName)); }

QString TMainModel::SettingsText() {
  TMainController& c = *fMainController;
  TFormData* f = c.FormData();
  c.FormToObj(f);
  auto* view = qobject_cast<TFrmMain*>(c.MainView());
  if (!view) throw EUnsupportedClassType();

  TEntries entries = RecordEntries(*f);
  Put(entries, "sourceDir", Str(view->ebStartPath->text()));
  Put(entries, "outputDir", Str(view->ebOutputDir->text()));
  Put(entries, "filterSizeKB", std::to_string(c.FilterSizeKB()));
  Put(entries, "replaceOriginals", Bool(f->ReplaceOriginals()));
  Put(entries, "deepScan", Bool(f->DeepScan()));
  Put(entries, "pnlFilesWidth", Num(view->PanelWidth(view->pnlFiles)));
  Put(entries, "pnlScriptHeight", Num(view->ScriptPanelHeight()));
  Put(entries, "pnlOriginalWidth", Num(view->PanelWidth(view->pnlOriginal)));
  Put(entries, "applyToAll", Bool(view->cbApplyToAll->isChecked()));
  Put(entries, "jsonFilename", Str(view->ebFilename->text()));
  Put(entries, "prefix", Str(view->ebPrefix->text()));
  Put(entries, "runScript", Bool(c.RunScript()));
  Put(entries, "autoPrefix", Bool(f->AutoPrefix()));
  Put(entries, "createThumbnails", Bool(f->CreateThumbnails()));
  Put(entries, "thumbnailSizePx", Num(f->ThumbnailSizePx()));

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
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void TMainModel::SaveFormSettings() {
  const QByteArray text = SettingsText().toLatin1();
  WriteFileAtomic(PathFromUtf8(SettingsPath().toStdString()), text.constData(),
                  static_cast<std::size_t>(text.size()));
}

void TMainModel::LoadFormSettings(bool ARestoreDefaults) {
  TMainController& c = *fMainController;
  auto* view = qobject_cast<TFrmMain*>(c.MainView());
  if (!view) throw EUnsupportedClassType();

  c.SetFormData(nullptr);
  std::exception_ptr failure;
  const QString path = SettingsPath();
  if (!ARestoreDefaults && QFile::exists(path)) {
    try {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) {
        throw EFileError("Cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
      }
      const QString raw = DecodeSettingsText(file.readAll());
      const QString trimmed = raw.trimmed();
      json object;
      if (!trimmed.isEmpty()) {
        object = json::parse(trimmed.toStdString(), nullptr, false);
        if (object.is_discarded() || !(object.is_object() || object.is_null())) {
          throw Exception(kNotAValidObject);
        }
      }
      if (object.is_object()) {
        // First pass: every key that names a field of the record, ignoring case.
        auto record = std::make_unique<TFormData>();
        for (const auto& [key, value] : object.items()) StoreField(*record, key, value);
        // The values are stored as they stand, not as changes: the two flags are the file's own.
        record->SetRecordModified(AsBool(Member(object, "recordModified")));
        record->SetPreviewModified(AsBool(Member(object, "previewModified")));
        TFormData* f = record.get();
        c.SetFormData(std::move(record));
        try {
          c.ObjToForm(f, false);

          // Second pass: what the window and the controller take straight from the file.
          const QString sourceDir = AsString(Member(object, "sourceDir"));
          if (!sourceDir.isEmpty()) view->ebStartPath->setText(sourceDir);
          const QString outputDir = AsString(Member(object, "outputDir"));
          if (!outputDir.isEmpty()) view->ebOutputDir->setText(outputDir);
          const std::int64_t filter = AsInt64(Member(object, "filterSizeKB"));
          c.SetFilterSizeKB(filter < 0 ? 0 : static_cast<std::uint64_t>(filter));
          f->SetReplaceOriginals(AsBool(Member(object, "replaceOriginals")));
          f->SetDeepScan(AsBool(Member(object, "deepScan")));
          view->cbApplyToAll->setChecked(AsBool(Member(object, "applyToAll")));
          view->ebFilename->setText(AsString(Member(object, "jsonFilename")));
          f->SetRunScript(AsBool(Member(object, "runScript")));
          view->ebPrefix->setText(AsString(Member(object, "prefix")));
          f->SetAutoPrefix(AsBool(Member(object, "autoPrefix")));
          f->SetCreateThumbnails(AsBool(Member(object, "createThumbnails")));
          f->SetThumbnailSizePx(AsInt(Member(object, "thumbnailSizePx")));

          // Panel sizes: only when the file names them at all.
          view->SetPanelWidth(view->pnlOriginal, raw.contains(QStringLiteral("pnlOriginalWidth"))
                                                     ? AsInt(Member(object, "pnlOriginalWidth"))
                                                     : kDefaultOriginalWidth);
          view->SetScriptPanelHeight(raw.contains(QStringLiteral("pnlScript"))
                                         ? AsInt(Member(object, "pnlScriptHeight"))
                                         : kDefaultScriptHeight);
          view->SetPanelWidth(view->pnlFiles, raw.contains(QStringLiteral("pnlFiles"))
                                                  ? AsInt(Member(object, "pnlFilesWidth"))
                                                  : kDefaultFilesWidth);
        } catch (...) {
          c.SetSelectedFilename(QString());
          throw;
        }
        // The stored file name stays in the record but selects nothing.
        c.SetSelectedFilename(QString());
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }

  if (!c.FormData()) {
    c.SetFormData(std::make_unique<TFormData>());
    TFormData* f = c.FormData();
    if (ARestoreDefaults) {
      f->SetFilterSizeKB(0);
      view->ebOutputDir->setEnabled(true);
      view->cbIncludeInJSONFile->setEnabled(true);
      view->ebFilename->setEnabled(true);
    }
    c.ObjToForm(f, false);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vellumo
