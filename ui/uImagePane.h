#pragma once
// One picture pane of the work area, used for the preview and for the original: a caption row
// (caption, the stretch box, for the preview the compress-preview box, then the size, width and
// height figures), for the preview a note that a run would keep the original, and the image view.
// Figures that do not fit beside the caption go to rows of their own below it, right-aligned;
// only what fits in none of them is left out, from the end.

#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <utility>

class QCheckBox;
class QHBoxLayout;
class QLabel;

namespace vellumo {

class TImageView;

// The objectNames and captions that tell the two panes apart; a null name leaves that control out.
struct TImagePaneNames {
  // What a screen reader calls the pane's picture and figures ("Preview", "Original").
  const char* spoken;
  const char* pane;
  const char* caption;
  QString captionText;
  const char* stretch;
  const char* compressPreview;
  const char* sizeCaption;
  const char* sizeValue;
  const char* widthCaption;
  const char* widthValue;
  const char* heightCaption;
  const char* heightValue;
  const char* keptNote;
  const char* image;
};

// Where a pane hands its controls: the view's pointers of that pane's names; a null slot is
// left alone (the original pane has no compress-preview box and no note).
struct TImagePaneSlots {
  QWidget** pane;
  QLabel** caption;
  QCheckBox** stretch;
  QCheckBox** compressPreview;
  QLabel** sizeCaption;
  QLabel** sizeValue;
  QLabel** widthCaption;
  QLabel** widthValue;
  QLabel** heightCaption;
  QLabel** heightValue;
  QLabel** keptNote;
  TImageView** image;
};

class TImagePane : public QWidget {
 public:
  // AOnRowChange runs whenever the caption row asks for a new layout (a figure's text changed).
  TImagePane(QWidget* AParent, const TImagePaneNames& ANames, std::function<void()> AOnRowChange);

  // Points the slots at this pane and its controls.
  void Publish(const TImagePaneSlots& ASlots);

  // Places the figures (size, width, height, in this order) in a pane AWidth pixels wide: as many
  // as fit whole beside the caption and boxes, the next ones in up to two rows below; the rest
  // are hidden. Measured from their text.
  void FitFigures(int AWidth);
  // How many of the figure pairs fit whole in a row AWidth pixels wide after ALeading.
  static int FiguresThatFit(const QList<QWidget*>& ALeading,
                            const QList<std::pair<QLabel*, QLabel*>>& AFigures, int ASpacing,
                            int AWidth);

  QLabel* lbCaption = nullptr;
  QCheckBox* cbStretch = nullptr;
  QCheckBox* cbCompressPreview = nullptr;  // the preview's only
  QLabel* lbSize = nullptr;
  QLabel* lbSizeVal = nullptr;
  QLabel* lbWidth = nullptr;
  QLabel* lbWidthVal = nullptr;
  QLabel* lbHeight = nullptr;
  QLabel* lbHeightVal = nullptr;
  QLabel* lbKeptNote = nullptr;            // the preview's only
  TImageView* imgView = nullptr;

 private:
  static constexpr int kMoreRows = 2;
  int fRowSpacing = 0;
  QHBoxLayout* fHeader = nullptr;
  std::array<QWidget*, kMoreRows> fMoreRows{};
  // The row each figure is in (0 the caption row, then the rows below; -1 hidden).
  std::array<int, 3> fFigureRows{0, 0, 0};
};

}  // namespace vellumo
