#include "ui/note/drop_overlay.h"

#include <gtest/gtest.h>

#include <QImage>

#include "ui/theme/theme.h"

namespace kn::ui {
namespace {

// The overlay over a page of its own colour, as one image.
QImage overlayOver(const Theme& theme, const QColor& page) {
  QWidget body;
  body.resize(400, 300);
  body.setAutoFillBackground(true);
  QPalette palette = body.palette();
  palette.setColor(QPalette::Window, page);
  body.setPalette(palette);
  auto* overlay = new DropOverlay(theme, &body);
  overlay->setText(QStringLiteral("Drop files to attach them to the note"));
  overlay->setGeometry(body.rect());
  return body.grab().toImage();
}

// Nothing under the frame shows through it: inside, it looks the same over any text.
TEST(DropOverlayTest, WhatLiesBelowDoesNotShowThrough) {
  for (const ThemePref pref : {ThemePref::Light, ThemePref::Dark}) {
    Theme theme;
    theme.setPreference(pref);
    const QImage onBlack = overlayOver(theme, Qt::black);
    const QImage onWhite = overlayOver(theme, Qt::white);
    for (const QPoint at : {QPoint(40, 40), QPoint(200, 60), QPoint(360, 260)}) {
      EXPECT_EQ(onBlack.pixelColor(at), onWhite.pixelColor(at)) << at.x() << "," << at.y();
    }
    // Outside the frame the page stays as it is.
    EXPECT_EQ(onBlack.pixelColor(2, 2), QColor(Qt::black));
  }
}

}  // namespace
}  // namespace kn::ui
