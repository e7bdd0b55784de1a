#pragma once
// The splash window shown at start-up, while the main window waits hidden: the program's name,
// version and year. Its one timer tick checks the maker's version manifest and, once for each
// published version other than ours, offers the download; accepting it ends the program.

#include <QDialog>
#include <QString>
#include <QtGlobal>

#include "uUpdateCheck.h"

class QLabel;
class QShowEvent;
class QTimer;
class QWidget;

namespace vellumo {

class TImageView;

// This program's version, from the build: four numbers, each 0 when the build names none.
void GetFileVersionNumbers(quint16& AMajor, quint16& AMinor, quint16& ARelease, quint16& ABuild);
// The four numbers joined by ".", e.g. "1.0.3.9".
QString GetAppVersion();

class TfrmSplash : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmSplash(QWidget* AOwner = nullptr);
  ~TfrmSplash() override;

  TfrmSplash(const TfrmSplash&) = delete;
  TfrmSplash& operator=(const TfrmSplash&) = delete;

  // False only after the user chose to download a newer version.
  bool StartApp() const { return fStartApp; }
  // The version the last check found in the manifest; empty when none was found.
  const QString& LatestVersion() const { return fLatestVersion; }

  // Shows the splash modally and returns once it has closed.
  void ShowModal();

  // Fetches the manifest; true when it names a version, which is then LatestVersion().
  bool UpdateAvailable();

  // Bounds of the manifest request (tests shorten them).
  void SetUpdateCheckLimits(const TUpdateCheckLimits& ALimits) { fLimits = ALimits; }

  // Handlers.
  void FormCreate();
  void FormShow();
  void Timer1Timer();

  QWidget* pnlMain = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* lbVersion = nullptr;
  QLabel* Label2 = nullptr;
  TImageView* Image1 = nullptr;
  QLabel* lbYear = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // True when the settings remember LatestVersion() as already announced.
  bool LatestVersionAnnounced() const;
  // Remembers LatestVersion() as announced; failures are ignored.
  void SaveAnnouncedVersion() const;

  QString fVersion;
  QString fLatestVersion;
  bool fStartApp = true;
  TUpdateCheckLimits fLimits;
};

// Shows the splash modally and returns its StartApp: false when the program is to end.
bool ShowSplash();

}  // namespace vellumo
