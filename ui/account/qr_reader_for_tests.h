#pragma once
// Reads a drawn QR code back with zbar, as a phone's reader would, so tests check what the
// code says rather than its pixels.

#include <zbar.h>

#include <QImage>

#include <optional>
#include <string>

namespace kn::ui::testing {

// The text a QR reader finds in the image, or none.
inline std::optional<std::string> decodeQr(const QImage& image) {
  const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
  std::string pixels;
  for (int y = 0; y < gray.height(); ++y) {
    pixels.append(reinterpret_cast<const char*>(gray.constScanLine(y)), static_cast<std::size_t>(gray.width()));
  }
  zbar::ImageScanner scanner;
  scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  // Binary mode keeps the bytes as they are instead of guessing a character set.
  scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
  zbar::Image frame(static_cast<unsigned>(gray.width()), static_cast<unsigned>(gray.height()), "Y800", pixels.data(),
                    pixels.size());
  if (scanner.scan(frame) <= 0) return std::nullopt;
  return frame.symbol_begin()->get_data();
}

}  // namespace kn::ui::testing
