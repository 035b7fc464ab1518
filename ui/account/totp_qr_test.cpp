/*
 * Runs tables of JSON answers through the TOTP setup code: an answer is read into a setup, the
 * setup and an email become an otpauth URI, and such a URI is drawn as a QR image. Malformed
 * answers must end in ProtocolError, and images are judged by decoding them again. The suites
 * share no state, so each row stands alone.
 */
#include "ui/account/totp_qr.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bridge/app_error.h"
#include "testing/row_name.h"
#include "ui/account/qr_reader_for_tests.h"

namespace kn::ui {
namespace {

using testing::decodeQr;

struct UriRow {
  const char* name;
  nlohmann::json answer;
  std::string email;
  std::string uri;
};

class OtpauthUri : public ::testing::TestWithParam<UriRow> {};

TEST_P(OtpauthUri, CarriesTheAnswersParametersOrTheDefaults) {
  EXPECT_EQ(otpauthUri(readTotpSetup(GetParam().answer), GetParam().email), GetParam().uri);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OtpauthUri,
    ::testing::Values(
        UriRow{"SecretOnlyTakesTheDefaults",
               {{"secret", "JBFHX9CSUMMI2IFV"}},
               "ann@example.com",
               "otpauth://totp/Kestrelnote:ann%40example.com?secret=JBFHX9CSUMMI2IFV&issuer=Kestrelnote"
               "&algorithm=SHA1&digits=6&period=30"},
        UriRow{"GivenParametersWin",
               {{"secret", "GEZDGNBV"}, {"algorithm", "SHA256"}, {"digits", 8}, {"period", 60}},
               "bob@example.com",
               "otpauth://totp/Kestrelnote:bob%40example.com?secret=GEZDGNBV&issuer=Kestrelnote"
               "&algorithm=SHA256&digits=8&period=60"},
        UriRow{"NullParametersAreDefaults",
               {{"secret", "GEZDGNBV"}, {"algorithm", nullptr}, {"digits", nullptr}, {"otpauthUrl", "otpauth://x"}},
               "a+b c@example.com",
               "otpauth://totp/Kestrelnote:a%2Bb%20c%40example.com?secret=GEZDGNBV&issuer=Kestrelnote"
               "&algorithm=SHA1&digits=6&period=30"},
        UriRow{"CyrillicLabelIsPercentEncodedUtf8",
               {{"secret", "GEZDGNBV"}},
               "\xD1\x8F@example.com",
               "otpauth://totp/Kestrelnote:%D1%8F%40example.com?secret=GEZDGNBV&issuer=Kestrelnote"
               "&algorithm=SHA1&digits=6&period=30"}),
    kn::testing::RowName());

struct BadRow {
  const char* name;
  nlohmann::json answer;
};

class BadTotpSetup : public ::testing::TestWithParam<BadRow> {};

// EXPECT_THROW also fails on an exception of an unrelated type, so a JSON library error must not
// escape in place of ProtocolError.
TEST_P(BadTotpSetup, IsAProtocolError) { EXPECT_THROW(readTotpSetup(GetParam().answer), ProtocolError); }

// Unlike null, a value of the wrong type is refused and not replaced by a default: digits as the
// text "6" fails, and so do a period of 0 and digits of -6.
INSTANTIATE_TEST_SUITE_P(Rows, BadTotpSetup,
                         ::testing::Values(BadRow{"NoSecret", {{"otpauthUrl", "otpauth://totp/x"}}},
                                           BadRow{"SecretNotText", {{"secret", 12}}},
                                           BadRow{"NotAnObject", nlohmann::json::array({"secret"})},
                                           BadRow{"AlgorithmNotText", {{"secret", "A"}, {"algorithm", 1}}},
                                           BadRow{"DigitsText", {{"secret", "A"}, {"digits", "6"}}},
                                           BadRow{"PeriodZero", {{"secret", "A"}, {"period", 0}}},
                                           BadRow{"DigitsNegative", {{"secret", "A"}, {"digits", -6}}}),
                         kn::testing::RowName());

struct QrRow {
  const char* name;
  std::string text;
  int moduleSize;
};

class QrCode : public ::testing::TestWithParam<QrRow> {};

TEST_P(QrCode, DecodesBackToTheText) {
  const QImage image = qrCodeImage(GetParam().text, GetParam().moduleSize);
  // A null image has width and height 0, and 0 % 4 is 0, so the size checks below would pass on
  // it; the test has to stop here.
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), image.height());
  EXPECT_EQ(image.width() % GetParam().moduleSize, 0);
  EXPECT_EQ(decodeQr(image), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, QrCode,
    ::testing::Values(QrRow{"DefaultUri", otpauthUri({.secret = "JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI"}, "ann@example.com"),
                            4},
                      QrRow{"LongEmailSmallModules",
                            otpauthUri({.secret = "GEZDGNBVGY3TQOJQ", .algorithm = "SHA512", .digits = 8},
                                       std::string(60, 'x') + "@example.com"),
                            3},
                      QrRow{"CyrillicEmail", otpauthUri({.secret = "GEZDGNBV"}, "\xD1\x8F@example.com"), 5}),
    kn::testing::RowName());

// 4000 bytes exceed the 2953 that the largest QR code holds in byte mode, and the failure is
// reported as a null image.
TEST(QrCodeLimits, TextBeyondTheLargestCodeGivesNoImage) {
  EXPECT_TRUE(qrCodeImage(std::string(4000, 'x'), 2).isNull());
}

}  // namespace
}  // namespace kn::ui
