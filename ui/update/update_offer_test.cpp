/*
 * Checks the update rules from the inside out: the version format, the document with its page
 * address, the comparison with the running version, and the daily limit. No network is involved,
 * as the documents are built from strings and the request is a lambda that counts its calls or
 * throws. Most cases sit in tables where an empty optional means that the input is refused and
 * nothing is offered.
 */
#include "ui/update/update_offer.h"

#include <gtest/gtest.h>

namespace kn::ui {
namespace {

constexpr std::string_view kSite = "kestrelnote.example";

// The refused texts differ from a good version in one way at a time: a leading zero, too few or
// too many parts, a suffix, ten digits, an empty part, a space or a sign.
TEST(UpdateVersion, ReadsOnlyThreePlainNumbers) {
  const std::pair<const char*, std::optional<Version>> cases[] = {
      {"0.2.0", Version{0, 2, 0}}, {"0.10.0", Version{0, 10, 0}}, {"123456789.0.1", Version{123456789, 0, 1}},
      {"00.3.0", std::nullopt},    {"0.03.0", std::nullopt},      {"1.0", std::nullopt},
      {"1.0.0.0", std::nullopt},   {"1.0.0-beta", std::nullopt},  {"1234567890.0.0", std::nullopt},
      {"1..0", std::nullopt},      {"1.0.", std::nullopt},        {".1.0", std::nullopt},
      {" 1.0.0", std::nullopt},    {"+1.0.0", std::nullopt},      {"", std::nullopt},
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(parseVersion(text), version) << text;
  // Parts compare as numbers, so 10 is above 2; compared as text, "0.10.0" would come first.
  EXPECT_GT(*parseVersion("0.10.0"), *parseVersion("0.2.0"));
}

// Both arguments are pasted in as raw JSON, so a string has to bring its own quotes; this lets a
// case pass a number or text where the other is expected. The windows entry holds a higher
// version, so reading the wrong platform would show in the result.
std::string document(const std::string& linuxEntry, const std::string& schema = "1") {
  return R"({"schema":)" + schema +
         R"(,"windows":{"version":"9.9.9","page":"https://kestrelnote.example/w"},"linux":)" + linuxEntry + "}";
}

// `version` and `page` are raw JSON as well: "3" makes a number here, while R"("0.3.0")" makes a
// string.
std::string entry(const std::string& version, const std::string& page) {
  return R"({"version":)" + version + R"(,"page":)" + page + "}";
}

TEST(UpdateDocument, IsReadStrictly) {
  const std::string page = R"("https://kestrelnote.example/download")";
  // The part up to the slash has 28 characters, so 485 more give 513, one above the limit, and the
  // 484 below give exactly 512. The quotes belong to the JSON and do not count.
  const std::string longPage = "\"https://kestrelnote.example/" + std::string(485, 'a') + "\"";  // 513 characters
  const std::string longestPage = "\"https://kestrelnote.example/" + std::string(484, 'a') + "\"";
  struct Case {
    const char* name;
    std::string text;
    std::optional<UpdateOffer> offer;
  };
  // Accepted documents come first. In the refused ones a single thing is wrong, so each case
  // points at one check; unknown fields are no reason to refuse, not even a "mac" entry of the
  // wrong type.
  const Case cases[] = {
      {"valid", document(entry(R"("0.3.0")", page)), UpdateOffer{"0.3.0", "https://kestrelnote.example/download"}},
      {"other fields ignored",
       R"({"schema":1,"mac":5,"extra":[1],"linux":{"version":"1.0.0","page":"https://kestrelnote.example/","x":1}})",
       UpdateOffer{"1.0.0", "https://kestrelnote.example/"}},
      {"normalised page", document(entry(R"("0.3.0")", R"("https://KESTRELNOTE.example")")),
       UpdateOffer{"0.3.0", "https://kestrelnote.example/"}},
      {"longest page", document(entry(R"("0.3.0")", longestPage)),
       UpdateOffer{"0.3.0", longestPage.substr(1, longestPage.size() - 2)}},
      {"not json", "{schema", std::nullopt},
      {"not an object", "[1]", std::nullopt},
      {"schema 2", document(entry(R"("0.3.0")", page), "2"), std::nullopt},
      {"schema text", document(entry(R"("0.3.0")", page), R"("1")"), std::nullopt},
      {"schema missing", R"({"linux":{"version":"0.3.0","page":"https://kestrelnote.example/"}})", std::nullopt},
      {"only windows and mac",
       R"({"schema":1,"windows":{"version":"0.3.0","page":"https://kestrelnote.example/"},"mac":{"version":"0.3.0","page":"https://kestrelnote.example/"}})",
       std::nullopt},
      {"entry not an object", document(R"("0.3.0")"), std::nullopt},
      {"version missing", document(R"({"page":"https://kestrelnote.example/"})"), std::nullopt},
      {"version a number", document(entry("3", page)), std::nullopt},
      {"version with a suffix", document(entry(R"("0.3.0-rc1")", page)), std::nullopt},
      {"page missing", document(R"({"version":"0.3.0"})"), std::nullopt},
      {"page a number", document(entry(R"("0.3.0")", "7")), std::nullopt},
      {"page over http", document(entry(R"("0.3.0")", R"("http://kestrelnote.example/d")")), std::nullopt},
      {"page on another host", document(entry(R"("0.3.0")", R"("https://evil.example/d")")), std::nullopt},
      {"page on a subdomain", document(entry(R"("0.3.0")", R"("https://dl.kestrelnote.example/d")")), std::nullopt},
      {"page with a port", document(entry(R"("0.3.0")", R"("https://kestrelnote.example:443/d")")), std::nullopt},
      {"page with a user", document(entry(R"("0.3.0")", R"("https://me@kestrelnote.example/d")")), std::nullopt},
      {"page with a password", document(entry(R"("0.3.0")", R"("https://me:pw@kestrelnote.example/d")")), std::nullopt},
      {"page relative", document(entry(R"("0.3.0")", R"("/download")")), std::nullopt},
      {"page too long", document(entry(R"("0.3.0")", longPage)), std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since all of them share the one comparison.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readUpdateDocument(c.text, kUpdatePlatform, kSite), c.offer);
  }
}

TEST(UpdateOffer, StandsWhenNewerAndNotPutOff) {
  struct Case {
    const char* offered;
    std::optional<std::string> dismissed;
    bool stands;
  };
  // All are judged against a running 0.2.0. The same version and an older one do not stand, and
  // putting off 0.3.0 leaves 0.3.1 standing.
  const Case cases[] = {
      {"0.3.0", std::nullopt, true},  {"0.10.0", std::nullopt, true}, {"0.2.0", std::nullopt, false},
      {"0.1.9", std::nullopt, false}, {"0.3.0", "0.3.0", false},      {"0.3.1", "0.3.0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(offerStands({c.offered, "https://kestrelnote.example/"}, "0.2.0", c.dismissed), c.stands) << c.offered;
  }
}

// The daily gate: a request only when checking is on and the last check is a day old,
// in the future or unknown; the check time is recorded before the request.
TEST(UpdateCheck, AsksAtMostOnceADay) {
  // Whole milliseconds of this size are exact in a double, so the cases one millisecond apart at
  // the day's edge are reliable.
  constexpr double kNow = 1.8e12;
  struct Case {
    const char* name;
    bool checkUpdates;
    std::optional<double> checkedAt;
    bool asks;
  };
  // The edge belongs to asking: at 86,400,000 ms the day is over, at 86,399,999 it is not. A time
  // one second ahead counts as unknown and so asks.
  const Case cases[] = {
      {"never checked", true, std::nullopt, true},
      {"checked an hour ago", true, kNow - 3600000, false},
      {"checked just now", true, kNow, false},
      {"checked a day ago", true, kNow - 86400000, true},
      {"checked almost a day ago", true, kNow - 86399999, false},
      {"check time in the future", true, kNow + 1000, true},
      {"checking off", false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int requests = 0;
    std::optional<double> marked;
    const UpdateCheck check{.current = "0.2.0",
                            .siteHost = kSite,
                            .fetchLatest =
                                [&] {
                                  // Runs inside the request, so it sees whether the time was
                                  // recorded by then; afterwards the order could no longer be
                                  // told.
                                  EXPECT_EQ(marked, kNow);  // marked before asking
                                  ++requests;
                                  return document(entry(R"("0.3.0")", R"("https://kestrelnote.example/d")"));
                                },
                            .markChecked = [&](double now) { marked = now; }};
    const auto offer = checkForUpdate({.checkUpdates = c.checkUpdates, .updateCheckedAt = c.checkedAt}, kNow, check);
    // Request, offer and mark go together: a check that is skipped must not move the recorded
    // time, or the next one would be put off again.
    EXPECT_EQ(requests, c.asks ? 1 : 0);
    EXPECT_EQ(offer.has_value(), c.asks);
    EXPECT_EQ(marked.has_value(), c.asks);
  }
}

// The exception must not leave checkForUpdate. The recorded time of 5.0 shows that the failed try
// still counts, and that default preferences have checking on.
TEST(UpdateCheck, AFailedRequestOffersNothingButCountsAsTheCheck) {
  std::optional<double> marked;
  const UpdateCheck check{.current = "0.2.0",
                          .siteHost = kSite,
                          .fetchLatest = []() -> std::string { throw std::runtime_error("status 503"); },
                          .markChecked = [&](double now) { marked = now; }};
  EXPECT_FALSE(checkForUpdate({}, 5.0, check));
  EXPECT_EQ(marked, 5.0);
}

}  // namespace
}  // namespace kn::ui
