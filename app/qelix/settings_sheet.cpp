/*
 * Shows the settings dialog and converts between Qt's font and colour types and the stored LogFont
 * and colour-reference forms. The constructor builds two tabs from a Settings copy plus a separate
 * starting QFont. The first tab holds the new-database folder and three create-flag boxes. The
 * second holds font and mark-colour buttons, the carriage-return radio group and a read-only
 * preview. Every change of font, colour or mode redraws the preview through UpdatePreview. After
 * the dialog closes, Result merges the edited fields into a caller-supplied Settings.
 */
#include "app/qelix/settings_sheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/qelix/page_text.h"
#include "app/qelix/strings.h"

namespace qelix::app {

QFont FontFromLogFont(const LogFont& lf) {
  QFont font(QString::fromStdString(lf.face));
  // A height of 0 leaves the family's default size. A negative stored height (pixels) becomes a
  // positive pixel size.
  if (lf.height != 0) font.setPixelSize(std::abs(lf.height));
  // The weight is clamped into 100..900, so 400 from the default record stays regular.
  font.setWeight(static_cast<QFont::Weight>(std::clamp(lf.weight / 1, 100, 900)));
  font.setItalic(lf.italic != 0);
  font.setUnderline(lf.underline != 0);
  font.setStrikeOut(lf.strike_out != 0);
  return font;
}

LogFont LogFontFromFont(const QFont& font) {
  LogFont lf;
  // pixelSize is not positive when the font was sized in points, so points are converted at 96 per
  // inch: 12 pt → 16 px → height -16.
  const int pixels = font.pixelSize() > 0 ? font.pixelSize() : static_cast<int>(font.pointSizeF() * 96 / 72 + 0.5);
  lf.height = -pixels;
  lf.weight = font.weight();
  lf.italic = font.italic();
  lf.underline = font.underline();
  lf.strike_out = font.strikeOut();
  lf.face = font.family().toStdString();
  return lf;
}

// A colour reference holds red in the low byte, e.g. 255 → QColor(255, 0, 0); RefFromColor packs
// it back the same way.
QColor ColorFromRef(uint32_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }
uint32_t RefFromColor(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
         (static_cast<uint32_t>(c.blue()) << 16);
}

SettingsSheet::SettingsSheet(const Settings& settings, const QFont& font, QWidget* parent)
    : QDialog(parent), font_(font), mark_color_(ColorFromRef(settings.mark_color)) {
  setWindowTitle(Str(kStrSettings));
  tabs_ = new QTabWidget(this);

  auto* common = new QWidget(tabs_);
  auto* common_layout = new QVBoxLayout(common);
  common_layout->addWidget(new QLabel(Str(kStrNewDatabasePath), common));
  auto* path_row = new QHBoxLayout();
  path_ = new QLineEdit(QString::fromStdString(settings.database_path), common);
  auto* browse = new QPushButton(QStringLiteral("..."), common);
  browse->setFixedWidth(32);
  path_row->addWidget(path_, 1);
  path_row->addWidget(browse);
  common_layout->addLayout(path_row);
  word_breaks_ = new QCheckBox(Str(kStrDeleteWordBreaks), common);
  multilanguage_ = new QCheckBox(Str(kStrCorrectMultilanguage), common);
  recoding_ = new QCheckBox(Str(kStrAutoRecoding), common);
  // Each box reflects one CreateFlags bit; other bits of create_flags are not shown.
  word_breaks_->setChecked(settings.create_flags & kCreateDeleteWordBreaks);
  multilanguage_->setChecked(settings.create_flags & kCreateCorrectMultilanguage);
  recoding_->setChecked(settings.create_flags & kCreateAutoRecoding);
  for (QCheckBox* box : {word_breaks_, multilanguage_, recoding_}) common_layout->addWidget(box);
  common_layout->addStretch(1);
  tabs_->addTab(common, Str(kStrCommonSettings));
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString folder = QFileDialog::getExistingDirectory(this, Str(kStrSelectFolder), path_->text());
    // A chosen folder always gets a trailing "/"; cancelling (empty result) keeps the typed path.
    if (!folder.isEmpty()) path_->setText(folder.endsWith('/') ? folder : folder + '/');
  });

  auto* misc = new QWidget(tabs_);
  auto* misc_layout = new QHBoxLayout(misc);
  auto* left = new QVBoxLayout();
  auto* font_button = new QPushButton(Str(kStrFont), misc);
  auto* color_button = new QPushButton(Str(kStrMarkColor), misc);
  left->addWidget(font_button);
  left->addWidget(color_button);
  auto* cr_box = new QGroupBox(Str(kStrCarriageReturn), misc);
  auto* cr_layout = new QVBoxLayout(cr_box);
  cr_group_ = new QButtonGroup(this);
  // Radio ids are the CrMode values themselves, so checkedId maps straight to cr_mode. They are
  // listed blank, bar, line break.
  const std::pair<int, int> modes[] = {{kStrCrHide, kCrBlank}, {kStrCrBar, kCrBar}, {kStrCrBreak, kCrLineBreak}};
  for (const auto& [text, mode] : modes) {
    auto* radio = new QRadioButton(Str(text), cr_box);
    cr_group_->addButton(radio, mode);
    cr_layout->addWidget(radio);
  }
  // A stored mode with no matching button leaves no radio checked.
  if (QAbstractButton* b = cr_group_->button(settings.cr_mode)) b->setChecked(true);
  left->addWidget(cr_box);
  left->addStretch(1);
  misc_layout->addLayout(left);
  preview_ = new QTextEdit(misc);
  preview_->setReadOnly(true);
  preview_->setObjectName(QStringLiteral("preview"));
  misc_layout->addWidget(preview_, 1);
  tabs_->addTab(misc, Str(kStrMiscellaneous));
  connect(font_button, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font_, this);
    if (ok) SetFont(chosen);
  });
  connect(color_button, &QPushButton::clicked, this, [this] {
    const QColor chosen = QColorDialog::getColor(mark_color_, this);
    if (chosen.isValid()) SetMarkColor(chosen);
  });
  connect(cr_group_, &QButtonGroup::idClicked, this, [this] { UpdatePreview(); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(buttons);
  resize(520, 320);
  UpdatePreview();
}

void SettingsSheet::SetFont(const QFont& font) {
  font_ = font;
  UpdatePreview();
}

void SettingsSheet::SetMarkColor(const QColor& color) {
  mark_color_ = color;
  UpdatePreview();
}

void SettingsSheet::SetCrMode(int mode) {
  // An unknown mode changes no selection but still redraws the preview.
  if (QAbstractButton* b = cr_group_->button(mode)) b->setChecked(true);
  UpdatePreview();
}

void SettingsSheet::UpdatePreview() {
  // With no radio checked, checkedId is -1 and the sample is transformed as mode 0, line breaks.
  const PageText sample = TransformPage(Str(kStrSampleText), cr_group_->checkedId() < 0 ? 0 : cr_group_->checkedId(),
                                        kPicturesHidden, QStringLiteral("fragment"));
  preview_->clear();
  // The sample is drawn with the chosen font, so the font dialog's choice shows at once.
  preview_->document()->setDefaultFont(font_);
  QTextCursor cursor(preview_->document());
  cursor.insertText(sample.text, QTextCharFormat());
  QTextCharFormat mark;
  mark.setFontWeight(QFont::Bold);
  mark.setForeground(mark_color_);
  // Each mark range of the transformed sample is selected and painted bold in the mark colour.
  for (const MarkRange& m : sample.marks) {
    cursor.setPosition(m.offset);
    cursor.setPosition(m.offset + m.length, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(mark);
  }
}

Settings SettingsSheet::Result(const Settings& before) const {
  Settings s = before;
  // A blank or whitespace-only path keeps the previous database_path. Otherwise a trailing "/" is
  // added.
  std::string path = path_->text().trimmed().toStdString();
  if (!path.empty() && path.back() != '/') path += '/';
  if (!path.empty()) s.database_path = path;
  // Rebuilt from the three boxes alone, so any other CreateFlags bits of `before` are dropped.
  s.create_flags = (word_breaks_->isChecked() ? kCreateDeleteWordBreaks : 0) |
                   (multilanguage_->isChecked() ? kCreateCorrectMultilanguage : 0) |
                   (recoding_->isChecked() ? kCreateAutoRecoding : 0);
  s.mark_color = RefFromColor(mark_color_);
  // The font is always written back, so after Result the settings hold a font even if none was
  // stored.
  s.font = LogFontFromFont(font_);
  // The previous carriage-return mode stays when no radio is checked.
  if (cr_group_->checkedId() >= 0) s.cr_mode = cr_group_->checkedId();
  return s;
}

}  // namespace qelix::app
