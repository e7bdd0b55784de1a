#pragma once
// The home page's work area (pnlMain): a horizontal splitter holding the file list (pnlFiles),
// the preview pane (pnlImage) and the original pane (pnlOriginal), with spFiles and spOriginal
// as its handles. It shares its width out the window's way: the side panels keep the widths they
// were given while the preview gets at least its own, and a narrower window takes from the side
// panels first.

#include <QSplitter>
#include <array>

class QSplitterHandle;

namespace vellumo {

class TFilesPanel;
class TImagePane;
class TMainView;

class TWorkArea : public QSplitter {
 public:
  // Design sizes: the window's client width and the work area's panels and handles at it.
  static constexpr int kClientWidth = 1522;
  static constexpr int kFilesPanelWidth = 185;
  static constexpr int kOriginalSplitterLeft = 784;
  static constexpr int kSplitterWidth = 5;

  TWorkArea(TMainView& AView, QWidget* AParent);

  // Points the view's members of the same names at this area, its panels and their controls.
  void Publish(TMainView& AView);

  // Width of a work-area panel; the middle panel gives or takes the difference.
  int PanelWidth(const QWidget* APanel) const;
  void SetPanelWidth(QWidget* APanel, int AWidth);
  // The widths of the work-area panels for a total of ATotal pixels: the side panels keep the
  // widths they were given (AWanted) while the preview gets at least its own; a narrower area
  // takes the shortfall from the side panels first, in proportion, down to 120 pixels for the
  // file panel and 200 for the original (or less when they were given less); a wider one gives
  // the extra to the preview. Hidden panels (AShown false) get 0.
  static std::array<int, 3> ShareWorkArea(const std::array<int, 3>& AWanted,
                                          const std::array<bool, 3>& AShown, int ATotal);
  // Shares the area out by ShareWorkArea.
  void FitWorkArea();
  // Fits each pane's figures to the pane's width.
  void FitPaneFigures();

  TFilesPanel* Files() const { return fFiles; }
  TImagePane* Preview() const { return fPreview; }
  TImagePane* Original() const { return fOriginal; }
  QSplitterHandle* spFiles = nullptr;
  QSplitterHandle* spOriginal = nullptr;

 protected:
  // After the splitter has shared out a new size itself, the room is shared out the window's way.
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TFilesPanel* fFiles = nullptr;
  TImagePane* fPreview = nullptr;
  TImagePane* fOriginal = nullptr;
  // Last known widths of [pnlFiles, pnlImage, pnlOriginal]: what PanelWidth reports while the
  // splitter has not been laid out or a panel is hidden.
  std::array<int, 3> fPanelWidths{};
  // The widths the panels were given (by the design, the settings or the user's dragging).
  std::array<int, 3> fWantedWidths{};
  // The preview's wanted width came from the user's dragging or "Split", not from the design.
  bool fPreviewWidthSet = false;
  bool fFittingFigures = false;
};

}  // namespace vellumo
