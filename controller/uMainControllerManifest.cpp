// TMainController: the image manifest of a run — one record per processed image, written into
// the output folder when the run ends. The records and the file's layout are model/uManifest's,
// shared with the command line; this side hands it the window's texts as UTF-8.

#include <QCheckBox>
#include <QLineEdit>

#include "uMainView.h"
#include "uMainController.h"
#include "uManifest.h"

namespace vellumo {

namespace {

const QString kAddedToJSON = QStringLiteral("Added %1 to JSON file");

}  // namespace

void TMainController::AddJSONEntry(std::uint64_t AOriginalKB, std::uint64_t ACompressedKB,
                                   const QString& AThumbnailFilename) {
  TMainView& view = View();
  if (!fImageConfig) return;
  const TImageConfig& r = *fImageConfig;
  // The prefix is read now, untrimmed, as the field shows it.
  fJSON.push_back(MakeManifestRecord(view.ebPrefix->text().toStdString(), r.Filename(), r.Title(),
                                     r.Description(), AThumbnailFilename.toStdString(),
                                     AOriginalKB, ACompressedKB));
  fMessages.append(kAddedToJSON.arg(QString::fromStdString(r.Filename())));
}

void TMainController::CreateJSONFile(const std::vector<TManifestRecord>& AJSON) {
  TMainView& view = View();
  // The name and the folder are trimmed there; an empty name leaves any earlier manifest alone,
  // and a run without records removes it.
  WriteManifestFile(fOutputDir.toStdString(), view.ebFilename->text().toStdString(), AJSON,
                    view.cbIncludeInJSONFile->isChecked());
}

}  // namespace vellumo
