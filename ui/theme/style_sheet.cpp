/*
 * Turns the style variables and font families into the text of the application style sheet.
 * buildStyleSheet reads the template from the compiled-in resources, converts colours through
 * qssColor or faded, and has fill put the results in place of the placeholders. The names in its
 * map must match those in the template: a placeholder without an entry stays in the text.
 */
#include "ui/theme/style_sheet.h"

#include <map>
#include <string>

#include <QFile>

#include "ui/theme/assets.h"
#include "ui/theme/css_color.h"

namespace kn::ui {
namespace {

// A colour at `fraction` of its own opacity: disabled controls are drawn at 45%.
std::string faded(const char* css, double fraction) {
  // The text must be one of the hex forms parseCssColor accepts, as the result is used without a
  // check.
  Rgba c = *parseCssColor(css);
  // Adding 0.5 rounds to the nearest step: opaque 255 * 0.45 = 114.75 becomes 115. A colour that
  // is already translucent fades further, so 18 becomes 8.
  c.a = static_cast<int>(c.a * fraction + 0.5);
  return "rgba(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
         std::to_string(c.a) + ")";
}

// Replaces every @name@ in `text` by its value.
QString fill(QString text, const std::map<QString, QString>& values) {
  // The @ on both sides keeps a name from matching inside a longer one: "text" leaves @textFaded@
  // alone. The order of replacement does not matter as long as no value contains a placeholder
  // itself.
  for (const auto& [name, value] : values) text.replace('@' + name + '@', value);
  return text;
}

}  // namespace

QString styleSheetTemplate() {
  // The resource has to be registered before the ":/kn/" path can be opened.
  loadAssets();
  QFile file(QStringLiteral(":/kn/app.qss"));
  file.open(QIODevice::ReadOnly);
  return QString::fromUtf8(file.readAll());
}

QString buildStyleSheet(const ThemePalette& p, const ThemeFonts& fonts) {
  // Throws std::invalid_argument if a palette entry is not a hex colour, so a bad entry stops the
  // build of the sheet.
  auto c = [](const char* css) { return QString::fromStdString(qssColor(css)); };
  auto f = [](const char* css) { return QString::fromStdString(faded(css, 0.45)); };
  // A new placeholder in the template needs an entry here; a new colour that disabled controls use
  // also needs its Faded twin.
  return fill(styleSheetTemplate(), {
                                        {"bg", c(p.bg)},
                                        {"surface", c(p.surface)},
                                        {"raised", c(p.raised)},
                                        {"raisedBorder", c(p.raisedBorder)},
                                        {"control", c(p.control)},
                                        {"controlRaised", c(p.controlRaised)},
                                        {"surfaceAlt", c(p.surfaceAlt)},
                                        {"surfaceAltRaised", c(p.surfaceAltRaised)},
                                        {"side", c(p.side)},
                                        {"hover", c(p.hover)},
                                        {"press", c(p.press)},
                                        {"faint", c(p.faint)},
                                        {"text", c(p.text)},
                                        {"muted", c(p.muted)},
                                        {"border", c(p.border)},
                                        {"borderRaised", c(p.borderRaised)},
                                        {"borderStrong", c(p.borderStrong)},
                                        {"accent", c(p.accent)},
                                        {"accentText", c(p.accentText)},
                                        {"accentSoft", c(p.accentSoft)},
                                        {"danger", c(p.danger)},
                                        {"selection", c(p.selection)},
                                        {"textFaded", f(p.text)},
                                        {"borderFaded", f(p.border)},
                                        {"accentFaded", f(p.accent)},
                                        {"accentTextFaded", f(p.accentText)},
                                        {"dangerFaded", f(p.danger)},
                                        {"font", fonts.ui},
                                        {"mono", fonts.mono},
                                    });
}

}  // namespace kn::ui
