#pragma once
// Loads and saves the form's settings in settings.json: one JSON object of 34 keys on a single
// line of 7-bit ASCII. The record's own 31 keys come first (enumerations by their value names),
// then the fifteen keys of the values the window shows beside it. The model turns that text into
// a TFormState and back; what the form does with a state is the controller's business.

#include <QByteArray>
#include <QString>
#include <optional>

#include "uFormState.h"

namespace vellumo {

inline constexpr const char* kSettingsFileName = "settings.json";
inline constexpr const char* kNotAValidObject = "The input value is not a valid Object";

class TMainModel {
 public:
  // Writes AState to the file (atomically: a failed save never leaves a truncated file).
  void SaveFormSettings(const TFormState& AState) const;
  // The state the file holds; none with ARestoreDefaults, without a file, or for a file that is
  // blank or holds null: the form then shows the defaults. A file that cannot be read, or is not
  // a JSON object, throws.
  std::optional<TFormState> LoadFormSettings(bool ARestoreDefaults) const;

  // Where the settings file lives.
  static QString SettingsPath();

  // The file's text for AState.
  static QString SettingsText(const TFormState& AState);
  // The state the text describes: a record with the defaults, then every key that names one of
  // its fields (ignoring case; of two spellings the later wins), then the window's keys as they
  // are spelled. None for blank text or null; anything else but an object throws.
  static std::optional<TFormState> ParseSettingsText(const QString& AText);
  // The file's bytes as text: a byte-order mark chooses the encoding, otherwise the system's.
  static QString DecodeSettingsText(const QByteArray& ABytes);
};

}  // namespace vellumo
