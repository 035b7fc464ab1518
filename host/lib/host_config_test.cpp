/*
 * Checks how environment maps become a HostConfig and a language, which API addresses
 * validatedApiUrl accepts and in what form, and that the built-in address is obtained without
 * loading libcurl. Language and URL inputs sit in tables that a loop runs through. Environments
 * are passed as plain maps, so the process's own variables play no part in the language and
 * directory tests.
 */
#include "host/lib/host_config.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "host/lib/api_url.h"
#include "host/lib/command_surface.h"

namespace kn::host {
namespace {

struct LanguageCase {
  const char* name;
  Environment env;
  std::string expected;
};

TEST(HostConfig, DetectsLanguageFromLinuxVariables) {
  // In "C skipped" LC_ALL is the first non-empty variable, so LANG is not consulted and the list
  // stays empty. "english then ukrainian" passes only if tags after the first are looked at.
  const std::vector<LanguageCase> cases = {
      {"english then ukrainian", {{"LANGUAGE", "en_US:uk_UA"}}, "ru"},
      {"russian alone", {{"LANG", "ru"}}, "ru"},
      {"codeset stripped", {{"LANG", "ru_RU.UTF-8"}}, "ru"},
      {"short codeset stripped", {{"LC_ALL", "ru.UTF-8"}}, "ru"},
      {"modifier stripped", {{"LC_MESSAGES", "be_BY@latin"}}, "ru"},
      {"case-sensitive", {{"LANGUAGE", "RU-ru"}}, "en"},
      {"german", {{"LANG", "de_DE.UTF-8"}}, "en"},
      {"kazakh", {{"LANG", "kk_KZ"}}, "ru"},
      {"C skipped", {{"LC_ALL", "C"}, {"LANG", "ru_RU"}}, "en"},
      {"LC_ALL wins over LANG", {{"LC_ALL", "en_GB"}, {"LANG", "ru_RU"}}, "en"},
      {"empty LC_ALL falls through", {{"LC_ALL", ""}, {"LANG", "uk_UA.UTF-8"}}, "ru"},
      {"nothing set", {}, "en"},
  };
  // The two functions are checked as a chain, so an empty list from the inner one shows up as
  // "en".
  for (const auto& c : cases) EXPECT_EQ(detectLanguage(preferredLanguagesFromEnvironment(c.env)), c.expected) << c.name;
}

// The steps share one env and build on each other; HOME stays set throughout.
TEST(HostConfig, ResolvesDataDirectoryAndService) {
  Environment env{{"HOME", "/home/u"}};
  HostConfig cfg = configFromEnvironment(env);
  EXPECT_EQ(cfg.dataDir, "/home/u/.local/share/com.kestrelnote.desktop");
  EXPECT_EQ(cfg.service, "com.kestrelnote.desktop");
  EXPECT_EQ(cfg.secretFileDir, "/home/u/.config/com.kestrelnote.desktop");
  EXPECT_FALSE(cfg.apiUrl);

  env["KESTRELNOTE_DATA_DIR"] = "";
  env["XDG_DATA_HOME"] = "/xdg/data";
  EXPECT_EQ(configFromEnvironment(env).dataDir, "/xdg/data/com.kestrelnote.desktop") << "empty counts as unset";

  // XDG_DATA_HOME is still set here, so this also shows that KESTRELNOTE_DATA_DIR wins over it.
  env["KESTRELNOTE_DATA_DIR"] = "/vault";
  env["KESTRELNOTE_KEYCHAIN_SERVICE"] = "a/b c";
  env["XDG_CONFIG_HOME"] = "/xdg/config";
  cfg = configFromEnvironment(env);
  EXPECT_EQ(cfg.dataDir, "/vault");
  EXPECT_EQ(cfg.service, "a/b c");
  EXPECT_EQ(cfg.secretFileDir, "/xdg/config/a%2Fb%20c") << "the service cannot escape its directory";
  // Dots are allowed characters, so ".." would come through unchanged without the special case
  // that puts '%' in front.
  EXPECT_EQ(escapeServiceDirName(".."), "%..");

  env["KESTRELNOTE_SECRET_STORE"] = "file";
  EXPECT_EQ(configFromEnvironment(env).secretBackend, SecretBackendChoice::File);
  env["KESTRELNOTE_SECRET_STORE"] = "vault";
  EXPECT_THROW(configFromEnvironment(env), std::runtime_error);
}

struct UrlCase {
  std::string input;
  std::string result;  // empty when an error is expected
  std::string error;
};

TEST(HostConfig, ValidatesApiUrl) {
  // Trailing slashes are removed, be it one or three. Plain http depends on the whole host name: a
  // private address or a name that merely begins with localhost is refused. A password without a
  // user still counts as credentials.
  const std::vector<UrlCase> cases = {
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", ""},
      {"http://localhost:3000///", "http://localhost:3000", ""},
      {"http://[::1]:5000", "http://[::1]:5000", ""},
      {"https://api.example.com/", "https://api.example.com", ""},
      {"http://10.0.0.1:8080/", "", "API url must be https (http is allowed only for localhost)"},
      {"http://localhost.evil.com", "", "API url must be https (http is allowed only for localhost)"},
      {"ftp://localhost", "", "API url must be https (http is allowed only for localhost)"},
      {"https://user@api.example.com", "", "API url must not contain credentials"},
      {"https://:secret@api.example.com", "", "API url must not contain credentials"},
      {"https://u:p@api.example.com", "", "API url must not contain credentials"},
  };
  for (const auto& c : cases) {
    if (c.error.empty()) {
      EXPECT_EQ(validatedApiUrl(c.input), c.result) << c.input;
    } else {
      try {
        validatedApiUrl(c.input);
        // Reached only if nothing was thrown; without it a wrongly accepted address would pass
        // unnoticed.
        ADD_FAILURE() << c.input << " was accepted";
      } catch (const CommandError& e) {
        EXPECT_EQ(e.what(), c.error) << c.input;
      }
    }
  }
  try {
    validatedApiUrl(std::string("not a url"));
    ADD_FAILURE() << "accepted";
  } catch (const CommandError& e) {
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(std::string(e.what()).rfind("bad API url: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(validatedApiUrl(std::nullopt).rfind("https://", 0), 0u) << "the built-in origin is https";
}

// The vault's boot reads the origin before the first window; libcurl takes milliseconds to
// load, so the built-in origin is read without it. ctest runs each case in a process of its
// own; run together, an earlier case may have loaded it already.
TEST(HostConfig, TheBuiltInApiUrlLoadsNoUrlParser) {
  // RTLD_NOLOAD loads nothing: dlopen returns a handle only when the library is already in the
  // process.
  if (dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD)) GTEST_SKIP() << "libcurl was loaded by an earlier case";
  EXPECT_FALSE(validatedApiUrl(std::nullopt).empty());
  EXPECT_EQ(dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
}  // namespace kn::host
