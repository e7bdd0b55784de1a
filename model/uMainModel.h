#pragma once
// Loads and saves the form's settings in settings.json: one JSON object of 34 keys on a single
// line of 7-bit ASCII. The record's own 31 keys come first (enumerations by their value names),
// then the fifteen keys read straight from the window and the controller.

#include <QObject>
#include <QString>

namespace vellumo {

class TMainController;

inline constexpr const char* kSettingsFileName = "settings.json";
inline constexpr const char* kNotAValidObject = "The input value is not a valid Object";

class TMainModel {
 public:
  // AOwnerController must be the controller; anything else throws EUnsupportedClassType.
  explicit TMainModel(QObject* AOwnerController);

  // Copies the form into the controller's record and writes the file (atomically: a failed save
  // never leaves a truncated file).
  void SaveFormSettings();
  // Replaces the controller's record and fills the form, from the file or, with
  // ARestoreDefaults or without a usable file, from the defaults. The controller holds a record
  // afterwards in every case; a file that is not a JSON object throws after the defaults are in.
  void LoadFormSettings(bool ARestoreDefaults);

  // Where the settings file lives.
  static QString SettingsPath();

  // The file's text for the controller's current state (the form copied in first).
  QString SettingsText();

 private:
  TMainController* fMainController;
};

}  // namespace vellumo
