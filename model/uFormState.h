#pragma once
// Everything the settings file holds, as one value: the form-wide record and the values the
// window shows beside it. The settings file turns text into this value and back; the controller
// gathers it from the widgets and puts it into them. Nothing here knows a widget.

#include <QString>
#include <cstdint>

#include "uFormData.h"

namespace vellumo {

struct TFormState {
  TFormState() = default;
  // ARecord with the window's values empty. Copying spares the new record its defaults, which
  // would ask the desktop for the pictures folder.
  explicit TFormState(const TFormData& ARecord) : record(ARecord) {}

  // The form-wide record, the image settings the form shows included.
  TFormData record;

  // What the window and the controller hold beside the record, in the file's order. A saved
  // state has them equal to the record's fields where both exist; a hand-made file may differ,
  // and a key it leaves out reads as false, 0 or empty text.
  QString sourceDir;  // the source field's text; empty leaves what the record put there
  QString outputDir;  // the output field's text; empty likewise
  std::uint64_t filterSizeKB = 0;  // a negative size in a file reads as no filter
  bool replaceOriginals = false;
  bool deepScan = false;
  // Panel sizes in pixels; a file that never names a panel gives its fallback size.
  int pnlFilesWidth = 0;
  int pnlScriptHeight = 0;
  int pnlOriginalWidth = 0;
  bool applyToAll = false;
  QString jsonFilename;  // the manifest name field's text
  QString prefix;        // the source prefix field's text
  bool runScript = false;
  bool autoPrefix = false;
  bool createThumbnails = false;
  int thumbnailSizePx = 0;
};

}  // namespace vellumo
