/*
 * Applies the light or dark theme to the whole application: font, palette and style sheet
 * together. setPreference and the watcher's signal both lead to apply, which resolves the
 * preference against the desktop's and does the work only when the mode differs from the one in
 * place. A QApplication must exist before a Theme is created, since the constructor reads its
 * palette and fonts and installs the focus filter.
 */
#include "ui/theme/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

#include "ui/theme/color_scheme_watcher.h"
#include "ui/theme/css_color.h"
#include "ui/theme/focus_visibility.h"

namespace kn::ui {
namespace {

QPalette applicationPalette(const ThemePalette& p) {
  QPalette palette;
  palette.setColor(QPalette::Window, themeColor(p.bg));
  palette.setColor(QPalette::WindowText, themeColor(p.text));
  palette.setColor(QPalette::Base, themeColor(p.surface));
  palette.setColor(QPalette::AlternateBase, themeColor(p.surfaceAlt));
  palette.setColor(QPalette::Text, themeColor(p.text));
  palette.setColor(QPalette::Button, themeColor(p.control));
  palette.setColor(QPalette::ButtonText, themeColor(p.text));
  palette.setColor(QPalette::PlaceholderText, themeColor(p.faint));
  palette.setColor(QPalette::Highlight, themeColor(p.selection));
  // Selected text keeps the normal text colour, so the selection colour has to stay readable
  // beneath it.
  palette.setColor(QPalette::HighlightedText, themeColor(p.text));
  palette.setColor(QPalette::Link, themeColor(p.accent));
  palette.setColor(QPalette::LinkVisited, themeColor(p.accent));
  palette.setColor(QPalette::ToolTipBase, themeColor(p.raised));
  palette.setColor(QPalette::ToolTipText, themeColor(p.text));
  palette.setColor(QPalette::Mid, themeColor(p.border));
  palette.setColor(QPalette::Dark, themeColor(p.borderStrong));
  // Disabled text keeps its colour: controls fade through the style sheet instead.
  palette.setColor(QPalette::Disabled, QPalette::WindowText, themeColor(p.text));
  palette.setColor(QPalette::Disabled, QPalette::Text, themeColor(p.text));
  return palette;
}

}  // namespace

ThemeMode resolveTheme(ThemePref pref, bool desktopPrefersDark) {
  if (pref == ThemePref::Light) return ThemeMode::Light;
  if (pref == ThemePref::Dark) return ThemeMode::Dark;
  return desktopPrefersDark ? ThemeMode::Dark : ThemeMode::Light;
}

QColor themeColor(const char* css) {
  // A text that does not parse becomes opaque black here, whereas styleColor throws for it.
  const Rgba c = parseCssColor(css).value_or(Rgba{});
  return QColor(c.r, c.g, c.b, c.a);
}

QString styleColor(const char* css) { return QString::fromStdString(qssColor(css)); }

// The watcher must get the palette before the first apply replaces it; afterwards it would judge
// the application's own colours instead of the desktop's.
Theme::Theme(QObject* parent)
    : QObject(parent),
      watcher_(new ColorSchemeWatcher(QGuiApplication::palette(), this)),
      fonts_{QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(),
             QFontDatabase::systemFont(QFontDatabase::FixedFont).family()} {
  // Owned through its parent, so the event filter lives exactly as long as the theme.
  new FocusVisibility(this);
  connect(watcher_, &ColorSchemeWatcher::changed, this, [this] {
    // With an explicit preference the watcher still keeps its state up to date, so a later return
    // to System uses the desktop's latest value.
    if (pref_ == ThemePref::System) apply();
  });
}

void Theme::setPreference(ThemePref pref) {
  pref_ = pref;
  apply();
}

void Theme::apply() {
  const ThemeMode mode = resolveTheme(pref_, watcher_->prefersDark());
  // Without applied_, the first call would do nothing whenever the resolved mode happened to equal
  // the initial mode_.
  if (applied_ && mode == mode_) return;
  applied_ = true;
  mode_ = mode;
  // Starts from the system font each time, so only the size is overridden and repeated switches do
  // not build on each other.
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(13);
  QApplication::setFont(font);
  QApplication::setPalette(applicationPalette(palette()));
  qApp->setStyleSheet(buildStyleSheet(palette(), fonts_));
  // Emitted last, so listeners find the new font, palette and style sheet already in place.
  emit changed();
}

}  // namespace kn::ui
