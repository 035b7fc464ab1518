#pragma once
// The two-factor secret as authenticator apps take it: an otpauth://totp/ address and
// its QR code, which phones scan instead of the user typing the secret.

#include <QImage>

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace kn::ui {

// What the setup answer says about the codes; RFC 6238's defaults where it is silent.
struct TotpParameters {
  std::string secret;  // base32, as the server sent it
  std::string algorithm = "SHA1";
  int digits = 6;
  int periodSec = 30;
};

// ProtocolError "bad totp setup response" without a text secret or with parameters of the
// wrong type.
TotpParameters readTotpSetup(const nlohmann::json& answer);

// otpauth://totp/Kestrelnote:<email>?secret=…&issuer=Kestrelnote&algorithm=…&digits=…&period=…
std::string otpauthUri(const TotpParameters& totp, const std::string& email);

// Black modules on white with a four-module quiet zone, `moduleSize` pixels each; a null
// image when the text does not fit a QR code.
QImage qrCodeImage(const std::string& text, int moduleSize);

}  // namespace kn::ui
