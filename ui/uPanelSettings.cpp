/*
 * Builds the two directory fields and the four groups of compression settings, and turns what the
 * user does in the groups into controller calls. Construction creates the controls with their
 * defaults, evens out the group sizes and installs the panel as event filter on the fields that
 * react to Enter and to being left. SetController comes later and connects the change signals, so
 * the defaults set before it reach no controller method. From then on a change goes to the
 * controller directly or through Apply, while eventFilter first settles half-typed input in spin
 * boxes and editable lists. The Publish methods hand the view pointers to the same controls.
 */
#include "uPanelSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>
#include <climits>
#include <initializer_list>
#include <utility>

#include "uApplication.h"
#include "uFlowLayout.h"
#include "uMainController.h"
#include "uMainView.h"
#include "uPanelUtil.h"

namespace vellumo {

namespace {

constexpr int kSizeFieldWidth = 50;

// Hints.
const char* const kHintStartPath = "Double click to show select dialog. Press Enter to apply";
const char* const kHintOutputDir = "Double click to show select dialog";
const char* const kHintQuality = "Press Enter key or leave field to set the value";
const char* const kHintTargetKBs = " Set to 0 to disable";
const char* const kHintTrackBar = "Quality";
const char* const kHintApplyGraphics = "Reduce size, rotate and resample for improved image quality";
const char* const kHintAspectRatio = "Maintains aspect ratio";
const char* const kHintMaxWidth = "Press Enter or leave field to Apply. Set to 0 to disable";
const char* const kHintMaxHeight = "Press Enter or leave field to Apply. Set to 0 to disable.";
const char* const kHintResample = "Higher values result in improved quality when resizing and/or rotating";
const char* const kHintApplyToAll = "Use the current settings displayed for all the selected images";
const char* const kHintCreateThumbnails =
    "Also save a thumbnail of each image, named with \"_thumbnail\" (its size: Settings > Set thumbnail size)";
const char* const kHintFilename = "Leaving blank will not create a JSON file.";
const char* const kHintPrefix = "The directory name on the remote server ";

// Callers set the value after this call, because a new QSpinBox runs from 0 to 99: setValue(2560)
// before setRange would be cut to 99.
QSpinBox* NewSpinEdit(QWidget* AParent, const char* AName, int AMin, int AMax, int AWidth) {
  auto* spin = Named(new QSpinBox(AParent), AName);
  spin->setRange(AMin, AMax);
  spin->setFixedWidth(AWidth);
  return spin;
}

}  // namespace

TDirectoryPanel::TDirectoryPanel(QWidget* AParent) : QWidget(AParent) {
  setObjectName(QStringLiteral("pnlConfig"));
  auto* configLayout = new QGridLayout(this);
  configLayout->setContentsMargins(2, 2, 2, 2);
  configLayout->setHorizontalSpacing(6);
  configLayout->setVerticalSpacing(4);
  lbStartPath = Named(new QLabel(QStringLiteral("Source Directory:"), this), "lbStartPath");
  ebStartPath = Named(new QLineEdit(this), "ebStartPath");
  ebStartPath->setToolTip(QString::fromLatin1(kHintStartPath));
  lbOutputDir = Named(new QLabel(QStringLiteral("Output Directory:"), this), "lbOutputDir");
  ebOutputDir = Named(new QLineEdit(this), "ebOutputDir");
  ebOutputDir->setToolTip(QString::fromLatin1(kHintOutputDir));
  configLayout->addWidget(lbStartPath, 0, 0);
  configLayout->addWidget(ebStartPath, 0, 1);
  configLayout->addWidget(lbOutputDir, 1, 0);
  configLayout->addWidget(ebOutputDir, 1, 1);
  // Only the column of the fields takes spare width, so the labels keep their size when the panel
  // grows.
  configLayout->setColumnStretch(1, 1);
  lbStartPath->setBuddy(ebStartPath);
  lbOutputDir->setBuddy(ebOutputDir);
  SetAccessibleNames({{ebStartPath, "Source directory"}, {ebOutputDir, "Output directory"}});
}

TSettingsPanel::TSettingsPanel(QWidget* AParent) : QWidget(AParent) {
  setObjectName(QStringLiteral("pnlConfigFlow"));
  // Spacing and margins chosen so that, with the page's frame, all four groups share a row from
  // a client width of 1519 and two do from 767. Rows touch, so the panel is as high as its
  // rows of groups together.
  auto* flow = new TFlowLayout(this, 6, 0);
  flow->setContentsMargins(4, 0, 5, 0);
  // Preferred, not Fixed: a fixed height would pin the panel to one row.
  QSizePolicy flowPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Marks the height as depending on the width: a narrower panel wraps its groups into more rows
  // and needs to be higher.
  flowPolicy.setHeightForWidth(true);
  setSizePolicy(flowPolicy);

  // The groups must be filled before their size hints are taken below, and before the buddies,
  // accessible names and event filters refer to their controls.
  CreateCompression();
  CreateGraphics();
  CreateIncludeInFile();
  CreateGlobals();

  // The groups share one height so the wrapped rows line up.
  int groupHeight = 0;
  // The tallest hint has to be known before any group is fixed, hence two passes. With hints of
  // 84, 96, 80 and 90, all four groups become 96 high.
  for (QGroupBox* group : {pnlCompression, pnlGraphics, pnlIncludeInFile, pnlGlobals}) {
    groupHeight = std::max(groupHeight, group->sizeHint().height());
  }
  for (QGroupBox* group : {pnlCompression, pnlGraphics, pnlIncludeInFile, pnlGlobals}) {
    group->setFixedSize(kGroupWidth, groupHeight);
    flow->addWidget(group);
  }

  lbMaxWidthPx->setBuddy(seMaxWidthPx);
  lbMaxHeightPx->setBuddy(seMaxHeightPx);
  lbResampling->setBuddy(cbResampleMode);
  lbRotation->setBuddy(cbRotateAmount);
  lbTitle->setBuddy(ebTitle);
  lbDescription->setBuddy(ebDescription);
  lbFilename->setBuddy(ebFilename);
  lbPrefix->setBuddy(ebPrefix);
  SetAccessibleNames({
      {seQuality, "Quality"},
      {tbQuality, "Quality slider"},
      {seTargetKBs, "Target (KB)"},
      {seMaxWidthPx, "Max width (px)"},
      {seMaxHeightPx, "Max height (px)"},
      {cbResampleMode, "Resampling"},
      {cbRotateAmount, "Rotation"},
      {ebTitle, "Title"},
      {ebDescription, "Description"},
      {ebFilename, "Filename"},
      {ebPrefix, "Source prefix"},
      {pnlCompression, "Compression"},
      {pnlGraphics, "Graphics"},
      {pnlIncludeInFile, "JSON file"},
      {pnlGlobals, "Global settings"},
  });
  // The text part of an editable list is what has the focus while typing.
  for (QComboBox* list : {cbResampleMode, cbRotateAmount}) {
    // Copies the name just given to the list, so this has to follow SetAccessibleNames.
    list->lineEdit()->setAccessibleName(list->accessibleName());
  }

  // Enter and leave rules.
  for (QWidget* field : std::initializer_list<QWidget*>{
           seQuality, tbQuality, seTargetKBs, seMaxWidthPx, seMaxHeightPx, cbResampleMode,
           cbRotateAmount}) {
    // A filter sees an event before the field does, which lets eventFilter settle the typed text
    // first and keep Enter from the field.
    field->installEventFilter(this);
  }
  for (QComboBox* list : {cbResampleMode, cbRotateAmount}) {
    // textEdited fires for the user's typing and not for setText, so the text ListTextEdited
    // writes back does not call it again.
    connect(list->lineEdit(), &QLineEdit::textEdited, this,
            [list](const QString& AText) { RunHandler([&] { ListTextEdited(list, AText); }); });
  }
}

// Creating the grid with the group as parent installs it as the group's layout. The four Create
// methods rely on this when they static_cast layout() to QGridLayout, so a different layout type
// here would break those casts.
QGroupBox* TSettingsPanel::NewGroup(const char* AName) {
  auto* group = Named(new QGroupBox(this), AName);
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  return group;
}

void TSettingsPanel::CreateCompression() {
  pnlCompression = NewGroup("pnlCompression");
  auto* grid = static_cast<QGridLayout*>(pnlCompression->layout());
  cbCompress = Named(new QCheckBox(QStringLiteral("Compress"), pnlCompression), "cbCompress");
  rbQuality = Named(new QRadioButton(QStringLiteral("Quality:"), pnlCompression), "rbQuality");
  // Radio buttons with the same parent exclude one another, so rbQuality and rbTarget form a pair
  // by both being children of pnlCompression. The Max Width and Max Height buttons pair up in the
  // same way inside pnlGraphics.
  rbQuality->setChecked(true);
  seQuality = NewSpinEdit(pnlCompression, "seQuality", 1, 100, 64);
  seQuality->setValue(100);
  seQuality->setToolTip(QString::fromLatin1(kHintQuality));
  tbQuality = Named(new QSlider(Qt::Horizontal, pnlCompression), "tbQuality");
  // The same range as seQuality, so a number that QualityEnter or QualityLeave copies to the
  // slider arrives unchanged.
  tbQuality->setRange(1, 100);
  tbQuality->setValue(90);
  tbQuality->setPageStep(1);
  tbQuality->setSingleStep(1);
  tbQuality->setTickPosition(QSlider::NoTicks);
  tbQuality->setToolTip(QString::fromLatin1(kHintTrackBar));
  lbQuality = Named(new QLabel(pnlCompression), "lbQuality");
  rbTarget = Named(new QRadioButton(QStringLiteral("Target (KB):"), pnlCompression), "rbTarget");
  // A size below nothing means nothing; 0 switches the target off.
  seTargetKBs = NewSpinEdit(pnlCompression, "seTargetKBs", 0, INT_MAX, 64);
  seTargetKBs->setValue(0);
  // Quality is the button chosen at the start, so the target field begins disabled.
  seTargetKBs->setEnabled(false);
  seTargetKBs->setToolTip(QString::fromLatin1(kHintTargetKBs));
  lbTargetKB = Named(new QLabel(pnlCompression), "lbTargetKB");
  grid->addWidget(cbCompress, 0, 0, 1, 4);
  grid->addWidget(rbQuality, 1, 0);
  grid->addWidget(seQuality, 1, 1);
  grid->addWidget(tbQuality, 1, 2);
  grid->addWidget(lbQuality, 1, 3);
  grid->addWidget(rbTarget, 2, 0);
  grid->addWidget(seTargetKBs, 2, 1);
  grid->addWidget(lbTargetKB, 2, 2, 1, 2);
  grid->setColumnStretch(2, 1);
}

void TSettingsPanel::CreateGraphics() {
  pnlGraphics = NewGroup("pnlGraphics");
  auto* grid = static_cast<QGridLayout*>(pnlGraphics->layout());
  cbApplyGraphics =
      Named(new QCheckBox(QStringLiteral("Alter Graphics"), pnlGraphics), "cbApplyGraphics");
  cbApplyGraphics->setToolTip(QString::fromLatin1(kHintApplyGraphics));
  rbByWidth = Named(new QRadioButton(QStringLiteral("Max Width"), pnlGraphics), "rbByWidth");
  rbByWidth->setChecked(true);
  rbByWidth->setToolTip(QString::fromLatin1(kHintAspectRatio));
  lbMaxWidthPx = Named(new QLabel(QStringLiteral("(px):"), pnlGraphics), "lbMaxWidthPx");
  // The size fields are a little narrower than the others (they hold four digits) so that
  // the resampling list shows its longest item whole within the group's width.
  seMaxWidthPx = NewSpinEdit(pnlGraphics, "seMaxWidthPx", INT_MIN, INT_MAX, kSizeFieldWidth);
  seMaxWidthPx->setValue(2560);
  seMaxWidthPx->setToolTip(QString::fromLatin1(kHintMaxWidth));
  lbResampling = Named(new QLabel(QStringLiteral("Resampling:"), pnlGraphics), "lbResampling");
  cbResampleMode = Named(new QComboBox(pnlGraphics), "cbResampleMode");
  cbResampleMode->setEditable(true);
  // Under the default policy Enter would add the typed text as a new item. NoInsert keeps the list
  // to the entries added below.
  cbResampleMode->setInsertPolicy(QComboBox::NoInsert);
  // The items' own texts (one with a trailing space) are what typed text is matched against;
  // they are shown trimmed.
  for (const char* item : {"None", "Fastest", "Recommended ", "Best"}) {
    const QString text = QString::fromLatin1(item);
    cbResampleMode->addItem(text.trimmed(), text);
  }
  // Adding the first item to an empty list selects it, so the selection is taken back here. If the
  // field is left in this state, EnsureListSelection picks "None".
  cbResampleMode->setCurrentIndex(-1);
  cbResampleMode->setToolTip(QString::fromLatin1(kHintResample));
  // Wide enough for its longest item ("Recommended"), and never squeezed below that.
  cbResampleMode->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The hint depends on the items and on the size policy, so it is read only after both are in
  // place.
  cbResampleMode->setMinimumWidth(cbResampleMode->sizeHint().width());

  rbByHeight = Named(new QRadioButton(QStringLiteral("Max Height"), pnlGraphics), "rbByHeight");
  rbByHeight->setToolTip(QString::fromLatin1(kHintAspectRatio));
  lbMaxHeightPx = Named(new QLabel(QStringLiteral("(px):"), pnlGraphics), "lbMaxHeightPx");
  seMaxHeightPx = NewSpinEdit(pnlGraphics, "seMaxHeightPx", INT_MIN, INT_MAX, kSizeFieldWidth);
  seMaxHeightPx->setValue(1920);
  seMaxHeightPx->setToolTip(QString::fromLatin1(kHintMaxHeight));
  lbRotation = Named(new QLabel(QStringLiteral("Rotation:"), pnlGraphics), "lbRotation");
  cbRotateAmount = Named(new QComboBox(pnlGraphics), "cbRotateAmount");
  cbRotateAmount->setEditable(true);
  cbRotateAmount->setInsertPolicy(QComboBox::NoInsert);
  // A quarter turn is ambiguous without its direction: the picture turns counter-clockwise (as
  // the command line's help says), in the short form that fits the narrow list.
  cbRotateAmount->addItems({QStringLiteral("None"), QStringLiteral("90° CCW"), QStringLiteral("180°"),
                            QStringLiteral("270° CCW")});
  cbRotateAmount->setToolTip(QStringLiteral("CCW: the picture turns counter-clockwise"));
  cbRotateAmount->setCurrentIndex(0);
  // The lists are narrow: show a chosen caption from its start rather than scrolled to its end.
  for (QComboBox* list : {cbResampleMode, cbRotateAmount}) {
    // Also runs when the selection is dropped to -1, which is why ListTextEdited saves the cursor
    // position and puts it back. The connection is made after both lists have their starting
    // index.
    QObject::connect(list, &QComboBox::currentIndexChanged, list->lineEdit(),
                     [list] { list->lineEdit()->setCursorPosition(0); });
  }

  // Alter Graphics starts unticked, so everything under it starts disabled.
  for (QWidget* w : std::initializer_list<QWidget*>{
           rbByWidth, rbByHeight, lbMaxWidthPx, seMaxWidthPx, lbMaxHeightPx, seMaxHeightPx,
           lbResampling, cbResampleMode, lbRotation, cbRotateAmount}) {
    // cbApplyGraphics is not among these controls: it has to stay usable as the switch for the
    // rest.
    w->setEnabled(false);
  }
  // Replaces the spacing of 4 set by NewGroup, as this group has five columns to fit into the
  // common width.
  grid->setHorizontalSpacing(2);
  grid->addWidget(cbApplyGraphics, 0, 0, 1, 5);
  grid->addWidget(rbByWidth, 1, 0);
  grid->addWidget(lbMaxWidthPx, 1, 1);
  grid->addWidget(seMaxWidthPx, 1, 2);
  grid->addWidget(lbResampling, 1, 3);
  grid->addWidget(cbResampleMode, 1, 4);
  grid->addWidget(rbByHeight, 2, 0);
  grid->addWidget(lbMaxHeightPx, 2, 1);
  grid->addWidget(seMaxHeightPx, 2, 2);
  grid->addWidget(lbRotation, 2, 3);
  grid->addWidget(cbRotateAmount, 2, 4);
  grid->setColumnStretch(4, 1);
}

void TSettingsPanel::CreateIncludeInFile() {
  pnlIncludeInFile = NewGroup("pnlIncludeInFile");
  auto* grid = static_cast<QGridLayout*>(pnlIncludeInFile->layout());
  cbIncludeInJSONFile = Named(new QCheckBox(QStringLiteral("Include in JSON file"), pnlIncludeInFile),
                              "cbIncludeInJSONFile");
  lbTitle = Named(new QLabel(QStringLiteral("Title:"), pnlIncludeInFile), "lbTitle");
  ebTitle = Named(new QLineEdit(pnlIncludeInFile), "ebTitle");
  lbDescription = Named(new QLabel(QStringLiteral("Description:"), pnlIncludeInFile), "lbDescription");
  ebDescription = Named(new QLineEdit(pnlIncludeInFile), "ebDescription");
  // The check box starts unticked, so the title and description start disabled to match.
  for (QWidget* w : std::initializer_list<QWidget*>{lbTitle, ebTitle, lbDescription, ebDescription}) {
    w->setEnabled(false);
  }
  grid->addWidget(cbIncludeInJSONFile, 0, 0, 1, 2);
  grid->addWidget(lbTitle, 1, 0);
  grid->addWidget(ebTitle, 1, 1);
  grid->addWidget(lbDescription, 2, 0);
  grid->addWidget(ebDescription, 2, 1);
  grid->setColumnStretch(1, 1);
}

void TSettingsPanel::CreateGlobals() {
  pnlGlobals = NewGroup("pnlGlobals");
  auto* grid = static_cast<QGridLayout*>(pnlGlobals->layout());
  lbGlobals = Named(new QLabel(QStringLiteral(" Global Settings"), pnlGlobals), "lbGlobals");
  cbApplyToAll = Named(new QCheckBox(QStringLiteral("Global"), pnlGlobals), "cbApplyToAll");
  cbApplyToAll->setChecked(true);
  cbApplyToAll->setToolTip(QString::fromLatin1(kHintApplyToAll));
  cbCreateThumbnails =
      Named(new QCheckBox(QStringLiteral("Create thumbnails"), pnlGlobals), "cbCreateThumbnails");
  cbCreateThumbnails->setChecked(true);
  cbCreateThumbnails->setToolTip(QString::fromLatin1(kHintCreateThumbnails));
  lbFilename = Named(new QLabel(QStringLiteral("Filename:"), pnlGlobals), "lbFilename");
  ebFilename = Named(new QLineEdit(QStringLiteral("images.json"), pnlGlobals), "ebFilename");
  ebFilename->setToolTip(QString::fromLatin1(kHintFilename));
  lbPrefix = Named(new QLabel(QStringLiteral("Source Prefix:"), pnlGlobals), "lbPrefix");
  ebPrefix = Named(new QLineEdit(QStringLiteral("images/Compressed"), pnlGlobals), "ebPrefix");
  ebPrefix->setToolTip(QString::fromLatin1(kHintPrefix));
  // Made without a parent; addLayout below hands it to the grid. The check boxes are children of
  // pnlGlobals and are only placed by it, and the stretch at the end keeps them to the left.
  auto* switches = new QHBoxLayout;
  switches->setSpacing(8);
  switches->addWidget(cbApplyToAll);
  switches->addWidget(cbCreateThumbnails);
  switches->addStretch(1);
  grid->addWidget(lbGlobals, 0, 0);
  grid->addLayout(switches, 0, 1);
  grid->addWidget(lbFilename, 1, 0);
  grid->addWidget(ebFilename, 1, 1);
  grid->addWidget(lbPrefix, 2, 0);
  grid->addWidget(ebPrefix, 2, 1);
  grid->setColumnStretch(1, 1);
}

// Call this once and with a controller that is not null: the handlers use it unchecked, and a
// second call would connect the signals again, so that one change ran its handlers twice. AView is
// captured by reference and btnApply is looked up when a signal arrives, so the view has to live
// as long as these connections, which end with the panel.
void TSettingsPanel::SetController(TMainView& AView, TMainController* AController) {
  fController = AController;
  TMainController* c = AController;
  // Fits a function without parameters to a signal of any signature: the signal's arguments are
  // accepted and dropped, and the function is called through RunHandler.
  auto handler = [](auto&& AFunction) {
    return [fn = std::forward<decltype(AFunction)>(AFunction)](auto&&...) { RunHandler(fn); };
  };
  // While the view reports Loading(), a toggle is not passed on, so setting the box from code
  // during that time does not call CompressClick.
  connect(cbCompress, &QCheckBox::toggled, this, handler([this, c, &AView] {
            if (!AView.Loading()) c->CompressClick(cbCompress);
          }));
  for (QRadioButton* radio : {rbQuality, rbTarget}) {
    // Switching between the two buttons sends toggled twice, with false from the old one and true
    // from the new. Testing AChecked leaves one call, made for the button now chosen.
    connect(radio, &QRadioButton::toggled, this, [c, radio](bool AChecked) {
      if (AChecked) RunHandler([&] { c->QualityRadioClick(radio); });
    });
  }
  connect(tbQuality, &QSlider::valueChanged, this, handler([this, c] { c->QualityChange(tbQuality); }));
  connect(seTargetKBs, &QSpinBox::valueChanged, this,
          handler([this, c] { c->TargetFilesizeChange(seTargetKBs); }));
  connect(cbApplyGraphics, &QCheckBox::toggled, this,
          handler([this, c] { c->ApplyGraphicsClick(cbApplyGraphics); }));
  for (QRadioButton* radio : {rbByWidth, rbByHeight}) {
    connect(radio, &QRadioButton::toggled, this, [c, radio](bool AChecked) {
      if (AChecked) RunHandler([&] { c->SetShrinkState(radio); });
    });
  }
  // Fires for each change of the index, whether picked, typed as a full match or set from code,
  // and also for -1 when typed text stops matching an item.
  connect(cbResampleMode, &QComboBox::currentIndexChanged, this, handler([this, c] {
            Apply(cbResampleMode);
            c->SetShrinkState(cbResampleMode);
          }));
  connect(cbRotateAmount, &QComboBox::currentIndexChanged, this,
          handler([this] { Apply(cbRotateAmount); }));
  for (QCheckBox* box : {cbIncludeInJSONFile, cbCreateThumbnails}) {
    connect(box, &QCheckBox::toggled, this, handler([c, box] { c->IncludeInFileClick(box); }));
  }
  // textChanged, unlike textEdited, also fires for setText, so filling these fields with new text
  // from code enables btnApply too.
  for (QLineEdit* edit : {ebTitle, ebDescription, ebPrefix}) {
    connect(edit, &QLineEdit::textChanged, this, [&AView] { AView.btnApply->setEnabled(true); });
  }
  // Ticking Global disables btnApply and unticking enables it. The tick set in CreateGlobals came
  // before this connection, so it leaves the button as it was.
  connect(cbApplyToAll, &QCheckBox::toggled, this,
          [&AView](bool AChecked) { AView.btnApply->setEnabled(!AChecked); });
}

void TSettingsPanel::Apply(QObject* ASender) const {
  // The event filter is active from construction on, so a field can be left before SetController
  // has run; the call then does nothing.
  if (fController) fController->CheckCompressPreviewLoad(ASender);
}

// Works for the seven fields the constructor registers. Other events go straight to the base
// class. Enter is swallowed for these fields by returning true, while leaving gives false, because
// the field still has to do its own work when it is left.
bool TSettingsPanel::eventFilter(QObject* watched, QEvent* event) {
  const bool enter = IsEnterKey(event);
  const bool leave = IsLeave(event);
  if (!enter && !leave) return QWidget::eventFilter(watched, event);

  bool handled = false;
  // handled is captured by reference and returned below, so this relies on RunHandler having run
  // the lambda by the time it returns.
  RunHandler([&] {
    if (watched == seQuality) {
      if (enter) {
        QualityEnter();
        handled = true;
      } else {
        QualityLeave();
      }
    } else if (watched == tbQuality) {
      // Leaving the slider needs no action, since each move has already been reported through
      // valueChanged.
      if (enter) {
        Apply(tbQuality);
        handled = true;
      }
    } else if (watched == seTargetKBs || watched == seMaxWidthPx || watched == seMaxHeightPx) {
      // Turns the typed text into the value before the controller is told. The filter runs ahead
      // of the spin box's own handling, so an unfinished entry could otherwise still stand at its
      // previous value. The cast holds because watched equals one of three QSpinBox pointers.
      static_cast<QSpinBox*>(watched)->interpretText();
      Apply(watched);
      handled = enter;
    } else if (watched == cbResampleMode) {
      const bool selected = EnsureListSelection(cbResampleMode);
      if (enter) {
        if (selected) Apply(cbResampleMode);
        handled = true;
      }
    } else if (watched == cbRotateAmount) {
      EnsureListSelection(cbRotateAmount);
      if (enter) {
        Apply(cbRotateAmount);
        handled = true;
      }
    }
  });
  return handled;
}

// Enter ends in Apply whether or not the number changed. With 75 typed and the slider at 90,
// setValue(75) first triggers QualityChange through the slider's signal, then Apply runs; with the
// slider already at 75, setValue sends no signal and only Apply runs.
void TSettingsPanel::QualityEnter() {
  seQuality->interpretText();
  tbQuality->setValue(seQuality->value());
  Apply(seQuality);
}

// Unlike QualityEnter, this takes one path or the other. With 75 in the field and the slider at
// 75, Apply runs. With the slider at 90 it is moved to 75, and the controller hears of it through
// QualityChange, without an Apply from here.
void TSettingsPanel::QualityLeave() {
  seQuality->interpretText();
  if (tbQuality->value() == seQuality->value()) {
    Apply(seQuality);
  } else {
    tbQuality->setValue(seQuality->value());
  }
}

// The index is -1 when the typed text matches no item or nothing has been chosen yet. Selecting
// item 0 replaces such text with "None" and sends currentIndexChanged, so the handlers from
// SetController run before this returns. The result is true only if a selection had to be made.
// Both lists must have items, which CreateGraphics sees to.
bool TSettingsPanel::EnsureListSelection(QComboBox* AList) {
  if (AList->currentIndex() >= 0) return false;
  AList->setCurrentIndex(0);
  return true;
}

// Keeps the selection in step with the text while the user types. In cbResampleMode, "best"
// selects item 3 at once; deleting the last letter leaves "bes", which matches nothing, so the
// selection drops to -1 and the text stays.
void TSettingsPanel::ListTextEdited(QComboBox* AList, const QString& AText) {
  // An item's own text (its data, where it has one) or its shown text, in any case.
  int index = -1;
  // The first match ends the loop. cbRotateAmount's items carry no data, so the isValid test keeps
  // an empty text from matching a missing value.
  for (int i = 0; i < AList->count() && index < 0; ++i) {
    const QVariant own = AList->itemData(i);
    if (AText.compare(AList->itemText(i), Qt::CaseInsensitive) == 0 ||
        (own.isValid() && AText.compare(own.toString(), Qt::CaseInsensitive) == 0)) {
      index = i;
    }
  }
  if (index >= 0) {
    // If the matching item is already selected, nothing is set and the text stays as typed, even
    // where its case differs.
    if (index != AList->currentIndex()) AList->setCurrentIndex(index);
    return;
  }
  // With no selection to drop, the edit already holds just what was typed.
  if (AList->currentIndex() < 0) return;
  // Qt would clear the typed text along with the selection; keep what the user typed.
  QLineEdit* edit = AList->lineEdit();
  // Has to be read before the index changes: dropping the selection clears the text, and the
  // handler from CreateGraphics moves the cursor to the start. Without restoring it, the next
  // letter would go in at the front.
  const int cursor = edit->cursorPosition();
  AList->setCurrentIndex(-1);
  edit->setText(AText);
  edit->setCursorPosition(cursor);
}

// Copies pointers only. The controls still belong to this panel, so the view's members are valid
// no longer than the panel is.
void TDirectoryPanel::Publish(TMainView& AView) {
  AView.pnlConfig = this;
  AView.lbStartPath = lbStartPath;
  AView.ebStartPath = ebStartPath;
  AView.lbOutputDir = lbOutputDir;
  AView.ebOutputDir = ebOutputDir;
}

// Points the view's members at this panel and its controls without giving up ownership. A control
// added to one of the groups needs its own line here before it can be reached through the view.
void TSettingsPanel::Publish(TMainView& AView) {
  AView.pnlConfigFlow = this;
  AView.pnlCompression = pnlCompression;
  AView.cbCompress = cbCompress;
  AView.rbQuality = rbQuality;
  AView.seQuality = seQuality;
  AView.tbQuality = tbQuality;
  AView.lbQuality = lbQuality;
  AView.rbTarget = rbTarget;
  AView.seTargetKBs = seTargetKBs;
  AView.lbTargetKB = lbTargetKB;
  AView.pnlGraphics = pnlGraphics;
  AView.cbApplyGraphics = cbApplyGraphics;
  AView.rbByWidth = rbByWidth;
  AView.lbMaxWidthPx = lbMaxWidthPx;
  AView.seMaxWidthPx = seMaxWidthPx;
  AView.rbByHeight = rbByHeight;
  AView.lbMaxHeightPx = lbMaxHeightPx;
  AView.seMaxHeightPx = seMaxHeightPx;
  AView.lbResampling = lbResampling;
  AView.cbResampleMode = cbResampleMode;
  AView.lbRotation = lbRotation;
  AView.cbRotateAmount = cbRotateAmount;
  AView.pnlIncludeInFile = pnlIncludeInFile;
  AView.cbIncludeInJSONFile = cbIncludeInJSONFile;
  AView.lbTitle = lbTitle;
  AView.ebTitle = ebTitle;
  AView.lbDescription = lbDescription;
  AView.ebDescription = ebDescription;
  AView.pnlGlobals = pnlGlobals;
  AView.lbGlobals = lbGlobals;
  AView.cbApplyToAll = cbApplyToAll;
  AView.cbCreateThumbnails = cbCreateThumbnails;
  AView.lbFilename = lbFilename;
  AView.ebFilename = ebFilename;
  AView.lbPrefix = lbPrefix;
  AView.ebPrefix = ebPrefix;
}

}  // namespace vellumo
