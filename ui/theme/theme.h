#pragma once
// The theme in effect: the preference (light, dark or the desktop's scheme) resolved to
// one palette, applied to the whole application as its style sheet and palette.

#include <QColor>
#include <QObject>
#include <QString>

#include "ui/theme/style_sheet.h"
#include "ui/theme/theme_palette.h"
#include "ui/theme/ui_prefs.h"

namespace kn::ui {

class ColorSchemeWatcher;

// Dark for `dark`; for `system`, the desktop's preference.
ThemeMode resolveTheme(ThemePref pref, bool desktopPrefersDark);

// A theme colour for painting (Qt reads #RRGGBBAA differently from CSS).
QColor themeColor(const char* css);
// The same colour for a widget's own style sheet, where Qt reads #RRGGBBAA as #AARRGGBB.
QString styleColor(const char* css);

class Theme : public QObject {
  Q_OBJECT
 public:
  // Watches the desktop's scheme; applies nothing until `setPreference`.
  explicit Theme(QObject* parent = nullptr);

  void setPreference(ThemePref pref);
  ThemeMode mode() const { return mode_; }
  const ThemePalette& palette() const { return themePalette(mode_); }
  const ThemeFonts& fonts() const { return fonts_; }

 signals:
  void changed();

 private:
  void apply();

  ColorSchemeWatcher* watcher_;
  ThemeFonts fonts_;
  ThemePref pref_ = ThemePref::System;
  ThemeMode mode_ = ThemeMode::Light;
  bool applied_ = false;
};

}  // namespace kn::ui
