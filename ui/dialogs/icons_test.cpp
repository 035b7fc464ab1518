/*
 * Checks the icon set and the icon button through their public calls. The icons are judged by both
 * the rewritten SVG text and the rendered pixels, since markup with the right colour can still
 * paint nothing.
 */
#include "ui/dialogs/icons.h"

#include <gtest/gtest.h>

#include <QImage>

#include "ui/dialogs/icon_button.h"
#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

TEST(Icons, EveryIconDrawsInTheGivenColour) {
  ASSERT_EQ(iconNames().size(), 34u);
  // The partial alpha makes sure it goes into the opacity attribute and leaves the colour as plain
  // #2f5d50.
  const QColor translucent(0x2f, 0x5d, 0x50, 0x80);
  for (std::string_view name : iconNames()) {
    const QByteArray svg = iconSvg(name, translucent);
    ASSERT_FALSE(svg.isEmpty()) << name;
    EXPECT_FALSE(svg.contains("currentColor")) << name;
    EXPECT_TRUE(svg.contains("stroke=\"#2f5d50\"")) << name;
    const QImage image = iconPixmap(name, 20, translucent).toImage();
    // One pixel is enough: the pixmap starts transparent, so ink can only come from the icon.
    bool inked = false;
    for (int y = 0; y < image.height() && !inked; ++y) {
      for (int x = 0; x < image.width() && !inked; ++x) inked = qAlpha(image.pixel(x, y)) > 0;
    }
    EXPECT_TRUE(inked) << name << " draws nothing";
  }
}

TEST(Icons, AnUnknownNameDrawsNothing) {
  EXPECT_TRUE(iconSvg("nope", Qt::black).isEmpty());
  // An unknown name still gives a pixmap of the requested size, not a null one.
  EXPECT_FALSE(iconPixmap("nope", 18, Qt::black).isNull());
}

TEST(IconButton, NamesItselfByItsLabelAndShowsTheHotkeyInItsTooltip) {
  Theme theme;
  IconButton close(theme, "close", "Close", {.hotkey = "Esc"});
  EXPECT_EQ(close.accessibleName(), "Close");
  EXPECT_EQ(close.toolTip(), "Close (Esc)");
  EXPECT_EQ(close.size(), QSize(28, 28));
  IconButton plain(theme, "plus", "New notebook", {.size = 16});
  EXPECT_EQ(plain.toolTip(), "New notebook");
  // Starts from a button that is not checkable, so setOn() has to change that itself.
  plain.setOn(true);
  EXPECT_TRUE(plain.isChecked());
  IconButton format(theme, "bold", "Bold", {.keepFocus = true});
  EXPECT_EQ(format.focusPolicy(), Qt::TabFocus);
}

}  // namespace
}  // namespace kn::ui
