/*
 * Builds a picture pane and spreads its size, width and height figures over the rows that have
 * room for them. The constructor puts the controls into clipping rows, and a layout request in one
 * of these runs the owner's callback. FitFigures works out a row for each figure from the width it
 * is given, moves the labels only when that result differs from the last one, then shows or hides
 * labels and rows. The pane does not call FitFigures itself, so the width has to come from
 * outside. Publish copies the finished control pointers out.
 */
#include "uImagePane.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "uImageView.h"
#include "uPanelUtil.h"

namespace vellumo {

namespace {

const char* const kHintStretch = "May reduce image preview quality";

// A row of controls that keeps at least its minimum width: in a narrower panel the row is cut off
// at the panel's edge instead of its controls being squeezed on top of each other.
class TClipRow : public QWidget {
 public:
  // AOnChange runs whenever the row's contents ask for a new layout (a figure's text changed).
  explicit TClipRow(QWidget* AParent, std::function<void()> AOnChange = {})
      : QWidget(AParent), fRow(new QWidget(this)), fOnChange(std::move(AOnChange)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    fRow->installEventFilter(this);
  }
  QWidget* Row() const { return fRow; }
  QSize sizeHint() const override { return fRow->sizeHint(); }
  // A minimum width of 0 lets the pane become narrower than the row's controls; only the height is
  // held.
  QSize minimumSizeHint() const override { return {0, fRow->minimumSizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent*) override { Place(); }
  // No layout joins fRow to this widget, so a change inside it has to be passed on by hand. The
  // callback comes first because it may move figures between rows; the size hint and placement
  // then reflect the result. Returning false lets the event go on to fRow.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == fRow && event->type() == QEvent::LayoutRequest) {
      if (fOnChange) fOnChange();
      updateGeometry();
      Place();
    }
    return false;
  }

 private:
  // With a row minimum of 400, a width of 300 still gives a 400 wide row whose right 100 pixels
  // are clipped, while a width of 500 gives 500.
  void Place() { fRow->setGeometry(0, 0, std::max(width(), fRow->minimumSizeHint().width()), height()); }

  QWidget* fRow;
  std::function<void()> fOnChange;
};

QLabel* NewFigure(QWidget* AParent, const char* AName, const QString& AText) {
  auto* label = Named(new QLabel(AText, AParent), AName);
  label->setEnabled(false);
  return label;
}

}  // namespace

TImagePane::TImagePane(QWidget* AParent, const TImagePaneNames& ANames,
                       std::function<void()> AOnRowChange)
    : QWidget(AParent) {
  setObjectName(QString::fromLatin1(ANames.pane));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  // The callback is copied into this row and each extra row, so whatever it captures must outlive
  // them.
  auto* clip = new TClipRow(this, AOnRowChange);
  QWidget* row = clip->Row();
  auto* header = new QHBoxLayout(row);
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(6);
  fRowSpacing = header->spacing();
  lbCaption = Named(new QLabel(ANames.captionText, row), ANames.caption);
  cbStretch = Named(new QCheckBox(QStringLiteral("Stretch"), row), ANames.stretch);
  cbStretch->setEnabled(false);
  cbStretch->setToolTip(QString::fromLatin1(kHintStretch));
  // Without a name the pointer stays null, which later uses have to test for.
  if (ANames.compressPreview) {
    cbCompressPreview =
        Named(new QCheckBox(QStringLiteral("Preview Compression"), row), ANames.compressPreview);
    cbCompressPreview->setEnabled(false);
  }
  lbSize = NewFigure(row, ANames.sizeCaption, QStringLiteral("Size (KB):"));
  lbSizeVal = NewFigure(row, ANames.sizeValue, QStringLiteral("0"));
  lbWidth = NewFigure(row, ANames.widthCaption, QStringLiteral("Width (px):"));
  lbWidthVal = NewFigure(row, ANames.widthValue, QStringLiteral("0"));
  lbHeight = NewFigure(row, ANames.heightCaption, QStringLiteral("Height (px):"));
  lbHeightVal = NewFigure(row, ANames.heightValue, QStringLiteral("0"));
  header->addWidget(lbCaption);
  header->addWidget(cbStretch);
  if (cbCompressPreview) header->addWidget(cbCompressPreview);
  header->addStretch(1);
  // All figures start in the caption row, matching the zeros fFigureRows starts with, so a first
  // fit with enough room moves nothing.
  for (QLabel* label : {lbSize, lbSizeVal, lbWidth, lbWidthVal, lbHeight, lbHeightVal}) {
    header->addWidget(label);
  }
  fHeader = header;
  layout->addWidget(clip);
  for (QWidget*& more : fMoreRows) {
    // Watched as the caption row is: a figure's text changing there fits the figures again.
    auto* moreClip = new TClipRow(this, AOnRowChange);
    more = moreClip;
    auto* moreLayout = new QHBoxLayout(moreClip->Row());
    moreLayout->setContentsMargins(0, 0, 0, 0);
    moreLayout->setSpacing(fRowSpacing);
    moreLayout->addStretch(1);
    more->hide();
    layout->addWidget(more);
  }
  if (ANames.keptNote) {
    lbKeptNote = Named(new QLabel(this), ANames.keptNote);
    lbKeptNote->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbKeptNote->setWordWrap(true);
    lbKeptNote->hide();
    layout->addWidget(lbKeptNote);
  }
  imgView = Named(new TImageView(this), ANames.image);
  imgView->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(imgView, 1);

  // The picture can take the focus, so its menu opens from the keyboard (menu key).
  imgView->setFocusPolicy(Qt::StrongFocus);
  // For "Original" this gives "Original image", "Stretch original" and "Original file size in KB".
  const QString spoken = QString::fromLatin1(ANames.spoken);
  imgView->setAccessibleName(spoken + QStringLiteral(" image"));
  // Both panes have a "Stretch" box; the name says which picture it stretches.
  cbStretch->setAccessibleName(QStringLiteral("Stretch ") + spoken.toLower());
  // Value labels keep their text as what is read out, and say what they show.
  lbSizeVal->setAccessibleDescription(spoken + QStringLiteral(" file size in KB"));
  lbWidthVal->setAccessibleDescription(spoken + QStringLiteral(" width in pixels"));
  lbHeightVal->setAccessibleDescription(spoken + QStringLiteral(" height in pixels"));
}

// Adds up size hints, which follow the text even while a label is hidden. With spacing 6, leading
// widgets of 50 and 70 use 126; a pair of 60 and 20 adds 92, so it needs a width of 218. Counting
// stops at the first pair that is too wide, even if a later one would fit, which keeps the figures
// in order.
int TImagePane::FiguresThatFit(const QList<QWidget*>& ALeading,
                               const QList<std::pair<QLabel*, QLabel*>>& AFigures, int ASpacing,
                               int AWidth) {
  int used = 0;
  for (const QWidget* widget : ALeading) used += (used > 0 ? ASpacing : 0) + widget->sizeHint().width();
  int fit = 0;
  for (const auto& [caption, value] : AFigures) {
    used += ASpacing + caption->sizeHint().width() + ASpacing + value->sizeHint().width();
    if (used > AWidth) break;
    ++fit;
  }
  return fit;
}

void TImagePane::FitFigures(int AWidth) {
  QList<QWidget*> leading{lbCaption, cbStretch};
  if (cbCompressPreview) leading << cbCompressPreview;
  const QList<std::pair<QLabel*, QLabel*>> figures{
      {lbSize, lbSizeVal}, {lbWidth, lbWidthVal}, {lbHeight, lbHeightVal}};
  // Starts with every figure hidden. If each row has room for one, the result is {0, 1, 2}; if the
  // last row has room for none, it is {0, 1, -1}.
  std::array<int, 3> rows{-1, -1, -1};
  int next = FiguresThatFit(leading, figures, fRowSpacing, AWidth);
  for (int i = 0; i < next; ++i) rows[static_cast<std::size_t>(i)] = 0;
  for (int row = 1; row <= kMoreRows && next < figures.size(); ++row) {
    // A row of figures only: the first one needs no spacing before it.
    const int fit = FiguresThatFit({}, figures.mid(next), fRowSpacing, AWidth + fRowSpacing);
    if (fit == 0) break;
    for (int i = next; i < next + fit; ++i) rows[static_cast<std::size_t>(i)] = row;
    next += fit;
  }
  // Moving labels causes new layout requests and so new callbacks; skipping an unchanged result
  // keeps a callback that fits again from repeating without end.
  if (rows != fFigureRows) {
    fFigureRows = rows;
    // Taken out and put back in order, so each row keeps size, width, height from left to right.
    for (const auto& [caption, value] : figures) {
      for (QLabel* label : {caption, value}) {
        if (QLayout* owner = label->parentWidget() ? label->parentWidget()->layout() : nullptr) {
          owner->removeWidget(label);
        }
      }
    }
    for (int i = 0; i < figures.size(); ++i) {
      const int row = rows[static_cast<std::size_t>(i)];
      // Hidden figures are parked in the caption row. The casts rely on the constructor having
      // filled fMoreRows with TClipRow objects whose rows have a QHBoxLayout. Labels are appended
      // after the stretch, which keeps them on the right.
      QHBoxLayout* target =
          row <= 0 ? fHeader
                   : static_cast<QHBoxLayout*>(
                         static_cast<TClipRow*>(fMoreRows[static_cast<std::size_t>(row - 1)])->Row()->layout());
      target->addWidget(figures[i].first);
      target->addWidget(figures[i].second);
    }
  }
  // Has to follow the moves, because a widget becomes hidden when it is given a new parent.
  for (int i = 0; i < figures.size(); ++i) {
    const bool shown = rows[static_cast<std::size_t>(i)] >= 0;
    figures[i].first->setVisible(shown);
    figures[i].second->setVisible(shown);
  }
  for (int row = 1; row <= kMoreRows; ++row) {
    fMoreRows[static_cast<std::size_t>(row - 1)]->setVisible(std::find(rows.begin(), rows.end(), row) != rows.end());
  }
}

// Only the two slots tested here may be null; the others are written unconditionally. A slot for a
// control this pane lacks receives null.
void TImagePane::Publish(const TImagePaneSlots& ASlots) {
  *ASlots.pane = this;
  *ASlots.caption = lbCaption;
  *ASlots.stretch = cbStretch;
  if (ASlots.compressPreview) *ASlots.compressPreview = cbCompressPreview;
  *ASlots.sizeCaption = lbSize;
  *ASlots.sizeValue = lbSizeVal;
  *ASlots.widthCaption = lbWidth;
  *ASlots.widthValue = lbWidthVal;
  *ASlots.heightCaption = lbHeight;
  *ASlots.heightValue = lbHeightVal;
  if (ASlots.keptNote) *ASlots.keptNote = lbKeptNote;
  *ASlots.image = imgView;
}

}  // namespace vellumo
