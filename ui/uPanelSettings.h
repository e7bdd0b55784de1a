#pragma once
// The settings at the top of the home page: the directory panel (source and output folder
// fields) and the flow panel with its four groups (compression, graphics, JSON file, global
// settings). Each panel owns its controls; the window hands their pointers to TMainView under
// the names the controller knows.
//
// The settings panel reports its controls' changes to the controller and keeps the input rules
// of its fields: Enter or leaving a number field or a list applies it (the controller makes a
// new preview), the quality field and slider follow each other, and an editable list keeps its
// index in step with its typed text.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace vellumo {

class TMainController;
class TMainView;

class TDirectoryPanel : public QWidget {
 public:
  explicit TDirectoryPanel(QWidget* AParent);

  // Points the view's members of the same names at this panel and its controls.
  void Publish(TMainView& AView);

  QLabel* lbStartPath = nullptr;          // "Source Directory:"
  QLineEdit* ebStartPath = nullptr;
  QLabel* lbOutputDir = nullptr;          // "Output Directory:"
  QLineEdit* ebOutputDir = nullptr;
};

class TSettingsPanel : public QWidget {
 public:
  // The width every group is given at creation.
  static constexpr int kGroupWidth = 370;

  explicit TSettingsPanel(QWidget* AParent);

  // Points the view's members of the same names at this panel and its controls.
  void Publish(TMainView& AView);

  // Reports the controls' changes to the controller, which the window makes after its controls;
  // Enter or leaving a field asks it for a new preview with the field as the sender.
  void SetController(TMainView& AView, TMainController* AController);

  QGroupBox* pnlCompression = nullptr;
  QCheckBox* cbCompress = nullptr;
  QRadioButton* rbQuality = nullptr;
  QSpinBox* seQuality = nullptr;
  QSlider* tbQuality = nullptr;
  QLabel* lbQuality = nullptr;
  QRadioButton* rbTarget = nullptr;
  QSpinBox* seTargetKBs = nullptr;
  QLabel* lbTargetKB = nullptr;

  QGroupBox* pnlGraphics = nullptr;
  QCheckBox* cbApplyGraphics = nullptr;
  QRadioButton* rbByWidth = nullptr;
  QLabel* lbMaxWidthPx = nullptr;         // " (px):"
  QSpinBox* seMaxWidthPx = nullptr;
  QRadioButton* rbByHeight = nullptr;
  QLabel* lbMaxHeightPx = nullptr;        // " (px):"
  QSpinBox* seMaxHeightPx = nullptr;
  QLabel* lbResampling = nullptr;
  QComboBox* cbResampleMode = nullptr;
  QLabel* lbRotation = nullptr;
  QComboBox* cbRotateAmount = nullptr;

  QGroupBox* pnlIncludeInFile = nullptr;
  QCheckBox* cbIncludeInJSONFile = nullptr;
  QLabel* lbTitle = nullptr;
  QLineEdit* ebTitle = nullptr;
  QLabel* lbDescription = nullptr;
  QLineEdit* ebDescription = nullptr;

  QGroupBox* pnlGlobals = nullptr;
  QLabel* lbGlobals = nullptr;            // " Global Settings"
  QCheckBox* cbApplyToAll = nullptr;
  QCheckBox* cbCreateThumbnails = nullptr;
  QLabel* lbFilename = nullptr;
  QLineEdit* ebFilename = nullptr;
  QLabel* lbPrefix = nullptr;
  QLineEdit* ebPrefix = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QGroupBox* NewGroup(const char* AName);
  void CreateCompression();
  void CreateGraphics();
  void CreateIncludeInFile();
  void CreateGlobals();
  void Apply(QObject* ASender) const;
  // Quality synchronisation between seQuality and tbQuality.
  void QualityLeave();
  void QualityEnter();
  // A list left without a selected item gets item 0.
  static bool EnsureListSelection(QComboBox* AList);
  // Keeps an editable list's index in step with its typed text: text that names no item leaves
  // the list without a selection.
  static void ListTextEdited(QComboBox* AList, const QString& AText);

  TMainController* fController = nullptr;
};

}  // namespace vellumo
