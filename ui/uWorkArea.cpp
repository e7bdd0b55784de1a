#include "uWorkArea.h"

#include <QEvent>
#include <QList>
#include <algorithm>

#include "uImagePane.h"
#include "uMainView.h"
#include "uPanelFiles.h"

namespace vellumo {

namespace {

constexpr int kMinPreviewWidth = 120;
// How far a narrower window shrinks the side panels before the preview gives up any room.
constexpr int kFilesPanelLeastWidth = 120;
constexpr int kOriginalPanelLeastWidth = 200;

}  // namespace

TWorkArea::TWorkArea(TMainView& AView, QWidget* AParent) : QSplitter(Qt::Horizontal, AParent) {
  setObjectName(QStringLiteral("pnlMain"));
  setChildrenCollapsible(false);
  setHandleWidth(kSplitterWidth);

  fFiles = new TFilesPanel(AView, this);
  auto fitFigures = [this] { FitPaneFigures(); };
  fPreview = new TImagePane(this,
                            {"Preview", "pnlImage", "lbPreview", QStringLiteral("Preview:"), "cbStretch",
                             "cbCompressPreview", "lbImgSizeKB", "lbImgSizeKBVal", "lbImgWidth",
                             "lbImgWidthVal", "lbImgHeight", "lbImgHeightVal", "lbImgKeptNote",
                             "imgHome"},
                            fitFigures);
  fOriginal = new TImagePane(this,
                             {"Original", "pnlOriginal", "lbOriginal", QStringLiteral("Original:"),
                              "cbStretchOriginal", nullptr, "lbImgOrigSize", "lbImgOrigSizeKBVal",
                              "lbImgOrigWidth", "lbImgOrigWidthVal", "lbImgOrigHeight",
                              "lbImgOrigHeightVal", nullptr, "imgOriginal"},
                             fitFigures);

  addWidget(fFiles);
  addWidget(fPreview);
  addWidget(fOriginal);
  // The preview takes what a wider window adds; a narrower one is shared out by FitWorkArea.
  setStretchFactor(0, 0);
  setStretchFactor(1, 1);
  setStretchFactor(2, 0);
  // A side panel dragged shut keeps a 1-pixel edge; the preview keeps some room of its own, so
  // a narrow window takes space from the side panels rather than hiding the picture.
  fFiles->setMinimumWidth(1);
  fPreview->setMinimumWidth(kMinPreviewWidth);
  fOriginal->setMinimumWidth(1);
  for (QWidget* panel : {static_cast<QWidget*>(fFiles), static_cast<QWidget*>(fPreview),
                         static_cast<QWidget*>(fOriginal)}) {
    panel->installEventFilter(this);
  }
  spFiles = handle(1);
  spFiles->setObjectName(QStringLiteral("spFiles"));
  spOriginal = handle(2);
  spOriginal->setObjectName(QStringLiteral("spOriginal"));
  fPanelWidths = {kFilesPanelWidth, kOriginalSplitterLeft - kFilesPanelWidth - kSplitterWidth,
                  kClientWidth - kOriginalSplitterLeft - kSplitterWidth};
  fWantedWidths = fPanelWidths;

  connect(this, &QSplitter::splitterMoved, this, [this] {
    // What the user arranges is what a narrower window shrinks from and a wider one returns to.
    const QList<int> current = sizes();
    for (int i = 0; i < 3; ++i) {
      if (!widget(i)->isHidden()) fWantedWidths[static_cast<std::size_t>(i)] = current[i];
    }
    fPreviewWidthSet = true;
  });
}

void TWorkArea::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  FitWorkArea();
}

bool TWorkArea::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && isVisible()) {
    auto* panel = qobject_cast<QWidget*>(watched);
    const int index = panel ? indexOf(panel) : -1;
    if (index >= 0 && panel->isVisible()) {
      fPanelWidths[static_cast<std::size_t>(index)] = panel->width();
      // Whatever changed the pane's width, its figures are fitted to it.
      if (index > 0) FitPaneFigures();
    }
  }
  return QSplitter::eventFilter(watched, event);
}

void TWorkArea::FitPaneFigures() {
  // Showing or hiding a figure asks for a new layout, which comes back here; once is enough.
  if (fFittingFigures || !fPreview || !fOriginal) return;
  fFittingFigures = true;
  for (TImagePane* pane : {fPreview, fOriginal}) pane->FitFigures(PanelWidth(pane));
  fFittingFigures = false;
}

int TWorkArea::PanelWidth(const QWidget* APanel) const {
  const int index = indexOf(const_cast<QWidget*>(APanel));
  if (index < 0) return APanel ? APanel->width() : 0;
  if (isVisible() && APanel->isVisible()) return APanel->width();
  return fPanelWidths[static_cast<std::size_t>(index)];
}

void TWorkArea::SetPanelWidth(QWidget* APanel, int AWidth) {
  const int index = indexOf(APanel);
  if (index < 0) {
    if (APanel) APanel->resize(AWidth, APanel->height());
    return;
  }
  std::array<int, 3> widths{};
  for (int i = 0; i < 3; ++i) widths[static_cast<std::size_t>(i)] = PanelWidth(widget(i));
  if (index == 1) {
    // The original panel gives or takes what the preview panel changes by.
    widths[2] = std::max(1, widths[2] - (AWidth - widths[1]));
  }
  widths[static_cast<std::size_t>(index)] = AWidth;
  fPanelWidths = widths;
  // The preview's width is set from what is shown ("Split"); a side panel's is the one wanted
  // from now on, whatever a narrow window shows of the other one at the moment.
  if (index == 1) {
    fWantedWidths = widths;
    fPreviewWidthSet = true;
  } else {
    fWantedWidths[static_cast<std::size_t>(index)] = AWidth;
  }
  setSizes({widths[0], widths[1], widths[2]});
  FitWorkArea();
}

std::array<int, 3> TWorkArea::ShareWorkArea(const std::array<int, 3>& AWanted,
                                           const std::array<bool, 3>& AShown, int ATotal) {
  std::array<int, 3> widths{};
  const std::array<int, 3> least{std::min(AWanted[0], kFilesPanelLeastWidth), 0,
                                 std::min(AWanted[2], kOriginalPanelLeastWidth)};
  int sides = 0;
  int room = 0;
  for (const std::size_t side : {std::size_t{0}, std::size_t{2}}) {
    if (!AShown[side]) continue;
    widths[side] = AWanted[side];
    sides += AWanted[side];
    room += std::max(0, AWanted[side] - least[side]);
  }
  const int previewWanted = AShown[1] ? AWanted[1] : 0;
  const int shortfall = sides + previewWanted - ATotal;
  if (shortfall > 0 && room > 0) {
    // The side panels give up the shortfall first, each in proportion to what it can give, down
    // to their least widths; only then does the preview shrink.
    const int taken = std::min(shortfall, room);
    int given = 0;
    for (const std::size_t side : {std::size_t{0}, std::size_t{2}}) {
      if (!AShown[side]) continue;
      const int canGive = std::max(0, AWanted[side] - least[side]);
      const int gives = static_cast<int>(static_cast<long long>(taken) * canGive / room);
      widths[side] -= gives;
      given += gives;
    }
    // What rounding left over comes from the original panel, then the file panel.
    for (const std::size_t side : {std::size_t{2}, std::size_t{0}}) {
      if (!AShown[side] || given >= taken) continue;
      const int more = std::min(taken - given, widths[side] - least[side]);
      widths[side] -= more;
      given += more;
    }
    sides -= given;
  }
  if (AShown[1]) widths[1] = std::max(0, ATotal - sides);
  return widths;
}

void TWorkArea::FitWorkArea() {
  if (!isVisible()) return;
  const QList<int> current = sizes();
  std::array<bool, 3> shown{};
  int total = 0;
  for (int i = 0; i < 3; ++i) {
    shown[static_cast<std::size_t>(i)] = !widget(i)->isHidden();
    if (shown[static_cast<std::size_t>(i)]) total += current[i];
  }
  if (total <= 0) return;
  if (!fPreviewWidthSet) {
    // Until the user or "Split" sets it, the preview wants the room it has at the design width
    // beside the side panels' widths, with this window's margins and splitter handles.
    const int extras = window()->width() - total;
    fWantedWidths[1] = std::max(kMinPreviewWidth, kClientWidth - extras - fWantedWidths[0] - fWantedWidths[2]);
  }
  const std::array<int, 3> widths = ShareWorkArea(fWantedWidths, shown, total);
  const QList<int> wanted{widths[0], widths[1], widths[2]};
  if (wanted != current) setSizes(wanted);
}

void TWorkArea::Publish(TMainView& AView) {
  AView.pnlMain = this;
  AView.spFiles = spFiles;
  AView.spOriginal = spOriginal;
  fFiles->Publish(AView);
  fPreview->Publish({&AView.pnlImage, &AView.lbPreview, &AView.cbStretch, &AView.cbCompressPreview,
                     &AView.lbImgSizeKB, &AView.lbImgSizeKBVal, &AView.lbImgWidth, &AView.lbImgWidthVal,
                     &AView.lbImgHeight, &AView.lbImgHeightVal, &AView.lbImgKeptNote, &AView.imgHome});
  fOriginal->Publish({&AView.pnlOriginal, &AView.lbOriginal, &AView.cbStretchOriginal, nullptr,
                      &AView.lbImgOrigSize, &AView.lbImgOrigSizeKBVal, &AView.lbImgOrigWidth,
                      &AView.lbImgOrigWidthVal, &AView.lbImgOrigHeight, &AView.lbImgOrigHeightVal,
                      nullptr, &AView.imgOriginal});
}

}  // namespace vellumo
