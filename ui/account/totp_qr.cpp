/*
 * Turns the answer to a two-factor setup request into something a phone can scan, in three steps
 * that fit together: the JSON is checked and its gaps filled with defaults, the parameters become
 * an address, and a text is drawn as a QR code. A malformed answer raises ProtocolError, while a
 * text that can't be encoded gives a null image instead of an exception.
 */
#include "ui/account/totp_qr.h"

#include <qrencode.h>

#include <QPainter>

#include <memory>
#include <nlohmann/json.hpp>

#include "bridge/app_error.h"

namespace kn::ui {
namespace {

constexpr int kQuietModules = 4;

[[noreturn]] void badSetup() { throw ProtocolError("bad totp setup response"); }

// The label and the issuer are free text; apps read them percent-encoded.
std::string uriComponent(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string encoded;
  // Unsigned, so that bytes above 0x7F shift to an index from 0 to 15: "é" is C3 A9 in UTF-8 and
  // becomes %C3%A9.
  for (const unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += {'%', hex[c >> 4], hex[c & 0x0f]};
    }
  }
  return encoded;
}

int positiveInteger(const nlohmann::json& answer, const char* name, int fallback) {
  // The presence test must come first, because operator[] on a const json may not be given an
  // absent key.
  if (!answer.contains(name) || answer[name].is_null()) return fallback;
  const nlohmann::json& value = answer[name];
  // The range is checked in 64 bits before narrowing to int. 1 and 3600 pass; 0, 3601 and 30.0 are
  // refused, the last because it is stored as a float.
  if (!value.is_number_integer() || value.get<std::int64_t>() <= 0 || value.get<std::int64_t>() > 3600) badSetup();
  return value.get<int>();
}

}  // namespace

TotpParameters readTotpSetup(const nlohmann::json& answer) {
  if (!answer.is_object() || !answer.contains("secret") || !answer["secret"].is_string()) badSetup();
  TotpParameters totp{.secret = answer["secret"].get<std::string>()};
  if (answer.contains("algorithm") && !answer["algorithm"].is_null()) {
    if (!answer["algorithm"].is_string()) badSetup();
    totp.algorithm = answer["algorithm"].get<std::string>();
  }
  // The struct's own defaults go in as fallbacks, so an absent or null field leaves them as they
  // are.
  totp.digits = positiveInteger(answer, "digits", totp.digits);
  totp.periodSec = positiveInteger(answer, "period", totp.periodSec);
  return totp;
}

std::string otpauthUri(const TotpParameters& totp, const std::string& email) {
  const std::string issuer = "Kestrelnote";
  return "otpauth://totp/" + uriComponent(issuer) + ":" + uriComponent(email) + "?secret=" + uriComponent(totp.secret) +
         "&issuer=" + uriComponent(issuer) + "&algorithm=" + uriComponent(totp.algorithm) +
         "&digits=" + std::to_string(totp.digits) + "&period=" + std::to_string(totp.periodSec);
}

QImage qrCodeImage(const std::string& text, int moduleSize) {
  // Version 0 lets the library choose the smallest symbol that holds the text, and the deleter
  // frees it on each way out.
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!code) return {};
  // The quiet zone counts on both sides: a 21-module code at moduleSize 4 gives (21 + 8) * 4 = 116
  // pixels.
  const int side = (code->width + 2 * kQuietModules) * moduleSize;
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) {
      // The lowest bit of each byte is the module's colour; the others say what it is part of.
      if (code->data[y * code->width + x] & 1) {
        painter.fillRect((x + kQuietModules) * moduleSize, (y + kQuietModules) * moduleSize, moduleSize, moduleSize,
                         Qt::black);
      }
    }
  }
  return image;
}

}  // namespace kn::ui
