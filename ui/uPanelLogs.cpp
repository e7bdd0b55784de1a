/*
 * Stacks two read-only log memos in a vertical splitter, each under a caption and with a context
 * menu whose one action empties it. The constructor has NewLogPanel build both halves, recolours
 * the script memo, adds the halves to the splitter and then wires the menus. ScriptPanelHeight and
 * SetScriptPanelHeight share fScriptPanelHeight, which stands in for the real height while the
 * script panel is not on screen. Publish copies the pointers into the view; the controls remain
 * children of this panel.
 */
#include "uPanelLogs.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "uFormFont.h"
#include "uMainView.h"
#include "uPanelUtil.h"

namespace vellumo {

namespace {

constexpr int kScriptSplitterHeight = 6;

}  // namespace

TLogsPanel::TLogsPanel(QWidget* AParent) : QSplitter(Qt::Vertical, AParent) {
  setObjectName(QStringLiteral("splLogs"));
  setChildrenCollapsible(false);
  setHandleWidth(kScriptSplitterHeight);

  // The label and memo members are filled through NewLogPanel's reference parameters, so both
  // calls must come before the memos are given names, a font, colours or menus.
  pnlLogs = NewLogPanel("pnlLogs", "lbLogs", QStringLiteral(" Compression logs:"), lbLogs,
                        "mmMessages", mmMessages);
  pnlScript = NewLogPanel("pnlScript", "lbScriptLogs", QStringLiteral("Script logs:"), lbScriptLogs,
                          "mmScript", mmScript);
  SetAccessibleNames({{mmMessages, "Compression logs"}, {mmScript, "Script logs"}});
  mmScript->setFont(LogFont());
  // Script output in the highlight-text colour, on the colour the desktop pairs it with so
  // that it stays readable in every theme; a selection shows the pair the other way round.
  QPalette palette = mmScript->palette();
  const QColor highlight = palette.color(QPalette::Highlight);
  const QColor highlightText = palette.color(QPalette::HighlightedText);
  palette.setColor(QPalette::Text, highlightText);
  palette.setColor(QPalette::Base, highlight);
  palette.setColor(QPalette::Highlight, highlightText);
  palette.setColor(QPalette::HighlightedText, highlight);
  mmScript->setPalette(palette);

  addWidget(pnlLogs);
  addWidget(pnlScript);
  setStretchFactor(0, 1);
  setStretchFactor(1, 0);
  // handle(0) belongs to the first widget and stays hidden; handle(1), the bar between the panels,
  // exists only once both have been added.
  spScript = Named(handle(1), "spScript");

  // Context menus.
  pmLogs = Named(new QMenu(this), "pmLogs");
  miClear = Named(new QAction(QStringLiteral("Clear"), this), "miClear");
  pmLogs->addAction(miClear);
  pmScriptLogs = Named(new QMenu(this), "pmScriptLogs");
  miClearSciptLogs = Named(new QAction(QStringLiteral("Clear"), this), "miClearSciptLogs");
  pmScriptLogs->addAction(miClearSciptLogs);
  const std::pair<QPlainTextEdit*, QMenu*> menus[] = {{mmMessages, pmLogs}, {mmScript, pmScriptLogs}};
  for (const auto& [memo, menu] : menus) {
    // The pointers are captured by copy because the array ends with the constructor. A scroll area
    // reports the position relative to its viewport, so it is mapped from there.
    connect(memo, &QWidget::customContextMenuRequested, this,
            [memo, menu](const QPoint& APos) { menu->popup(memo->viewport()->mapToGlobal(APos)); });
  }
  connect(miClear, &QAction::triggered, this, [this] { ClearLog(mmMessages); });
  connect(miClearSciptLogs, &QAction::triggered, this, [this] { ClearLog(mmScript); });
}

QWidget* TLogsPanel::NewLogPanel(const char* APanel, const char* ACaption,
                                 const QString& ACaptionText, QLabel*& ALabel, const char* AMemo,
                                 QPlainTextEdit*& AMemoOut) {
  auto* panel = Named(new QWidget(this), APanel);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  ALabel = Named(new QLabel(ACaptionText, panel), ACaption);
  AMemoOut = Named(new QPlainTextEdit(panel), AMemo);
  AMemoOut->setReadOnly(true);
  AMemoOut->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  AMemoOut->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(ALabel);
  layout->addWidget(AMemoOut, 1);
  ALabel->setBuddy(AMemoOut);
  return panel;
}

int TLogsPanel::ScriptPanelHeight() const {
  // isVisible() is false while a parent is hidden, so the live height counts only on screen;
  // otherwise the height last set, or the initial 543, is returned.
  if (isVisible() && pnlScript->isVisible()) return pnlScript->height();
  return fScriptPanelHeight;
}

void TLogsPanel::SetScriptPanelHeight(int AHeight) {
  fScriptPanelHeight = std::max(1, AHeight);
  const QList<int> current = sizes();
  if (current.size() == 2) {
    const int total = current[0] + current[1];
    // With 700 pixels to share and 543 asked for, the logs get 157. If the total does not exceed
    // the request, the split stays as it is and only the field remembers the height.
    if (total > fScriptPanelHeight) setSizes({total - fScriptPanelHeight, fScriptPanelHeight});
  }
}

void TLogsPanel::ClearLog(QPlainTextEdit* AMemo) {
  AMemo->setUpdatesEnabled(false);
  AMemo->clear();
  AMemo->setUpdatesEnabled(true);
}

void TLogsPanel::Publish(TMainView& AView) {
  AView.splLogs = this;
  AView.pnlLogs = pnlLogs;
  AView.lbLogs = lbLogs;
  AView.mmMessages = mmMessages;
  AView.spScript = spScript;
  AView.pnlScript = pnlScript;
  AView.lbScriptLogs = lbScriptLogs;
  AView.mmScript = mmScript;
  AView.pmLogs = pmLogs;
  AView.miClear = miClear;
  AView.pmScriptLogs = pmScriptLogs;
  AView.miClearSciptLogs = miClearSciptLogs;
}

}  // namespace vellumo
