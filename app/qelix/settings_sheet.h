// The "Settings" sheet: "Common Settings" (new database folder and the
// creation flags) and "Miscellaneous" (view font, mark colour and
// carriage-return mode, with a live preview of a marked sample).
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>

#include "app/qelix/settings.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QTextEdit;
class QTabWidget;

namespace qelix::app {

class SettingsSheet : public QDialog {
  Q_OBJECT

 public:
  SettingsSheet(const Settings& settings, const QFont& font, QWidget* parent = nullptr);

  // The settings with what the sheet changed (valid after OK).
  Settings Result(const Settings& before) const;
  QFont chosen_font() const { return font_; }
  QTabWidget* tabs() const { return tabs_; }
  QTextEdit* preview() const { return preview_; }
  // Used by the font and colour choosers, and by tests.
  void SetFont(const QFont& font);
  void SetMarkColor(const QColor& color);
  void SetCrMode(int mode);

 private:
  void UpdatePreview();

  QTabWidget* tabs_;
  QLineEdit* path_;
  QCheckBox* word_breaks_;
  QCheckBox* multilanguage_;
  QCheckBox* recoding_;
  QButtonGroup* cr_group_;
  QTextEdit* preview_;
  QFont font_;
  QColor mark_color_;
};

// The view font as the settings keep it, and back.
QFont FontFromLogFont(const LogFont& font);
LogFont LogFontFromFont(const QFont& font);
QColor ColorFromRef(uint32_t colorref);
uint32_t RefFromColor(const QColor& color);

}  // namespace qelix::app
