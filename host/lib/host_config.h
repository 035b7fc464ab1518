#pragma once
// Everything the host takes from its environment, read once by the program and handed
// in as a value, so tests can run several hosts side by side in one process.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/net/http_relay.h"
#include "host/net/oauth_receiver.h"

namespace kn::host {

enum class SecretBackendChoice { Auto, Keyring, File };

struct HostConfig {
  std::filesystem::path dataDir;
  std::string service = "com.kestrelnote.desktop";
  SecretBackendChoice secretBackend = SecretBackendChoice::Auto;
  // Holds the file secret store and the record of the auto choice; never the data dir.
  std::filesystem::path secretFileDir;
  // KESTRELNOTE_API_URL when set; otherwise the built-in origin is used.
  std::optional<std::string> apiUrl;
  // The update document's address; the product site's when unset (tests point it at loopback).
  std::optional<std::string> updateUrl;
  // The OAuth loopback receiver's ports, tried in order (tests name free ones).
  std::vector<std::uint16_t> oauthPorts{std::begin(kOAuthPorts), std::end(kOAuthPorts)};
  // Where the relay may send Dropbox traffic; tests name a loopback server instead.
  std::vector<RelayOrigin> dropboxOrigins = defaultDropboxOrigins();
  // The user's preferred interface languages, most preferred first ("ru_RU", "en").
  std::vector<std::string> preferredLanguages;
  // False for readers (the command-line tool's read-only commands): the host then makes
  // no directory, key or database, and boot fails with "vault_missing" when there is none.
  bool createVault = true;
};

using Environment = std::map<std::string, std::string>;

// Reads the process environment into a map (only the variables the host uses).
Environment processEnvironment();

// Builds the configuration from environment variables: KESTRELNOTE_DATA_DIR,
// KESTRELNOTE_API_URL, KESTRELNOTE_KEYCHAIN_SERVICE, KESTRELNOTE_SECRET_STORE,
// XDG_DATA_HOME, XDG_CONFIG_HOME, HOME, LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
// Throws std::runtime_error for an unknown KESTRELNOTE_SECRET_STORE value.
HostConfig configFromEnvironment(const Environment& env);

// The preferred languages from LANGUAGE (split at ':'), then the first non-empty of
// LC_ALL, LC_MESSAGES, LANG; codeset and modifier removed, "C" and "POSIX" skipped.
std::vector<std::string> preferredLanguagesFromEnvironment(const Environment& env);

// "ru" when the first listed language whose primary subtag is one of ru, uk, be, kk
// exists (case-sensitive), else "en".
std::string detectLanguage(const std::vector<std::string>& preferred);

// A service name turned into one safe directory name component.
std::string escapeServiceDirName(const std::string& service);

}  // namespace kn::host
