/*
 * Turns environment variables into a HostConfig. processEnvironment takes a snapshot, and the
 * other functions work only from the arguments they are given, so they can run on made-up
 * environments. get reports a missing variable as an empty string; where set-but-empty must differ
 * from unset, configFromEnvironment asks env.count as well.
 */
#include "host/lib/host_config.h"

#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace kn::host {

namespace {
std::string get(const Environment& env, const char* name) {
  auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

// A relative value in var is ignored and the fallback under HOME is used: HOME=/home/u with
// .local/share gives /home/u/.local/share.
std::filesystem::path xdgDir(const Environment& env, const char* var, const char* fallback) {
  std::string v = get(env, var);
  if (!v.empty() && v.front() == '/') return v;
  std::string home = get(env, "HOME");
  if (home.empty()) home = "/tmp";
  return std::filesystem::path(home) / fallback;
}

std::string stripLocale(std::string v) {
  auto cut = v.find_first_of(".@");
  if (cut != std::string::npos) v.resize(cut);
  return v;
}
}  // namespace

Environment processEnvironment() {
  Environment env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    // Split at the first '=', so a value may itself contain that sign.
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return env;
}

std::vector<std::string> preferredLanguagesFromEnvironment(const Environment& env) {
  std::vector<std::string> out;
  auto add = [&](std::string v) {
    v = stripLocale(std::move(v));
    if (!v.empty() && v != "C" && v != "POSIX") out.push_back(std::move(v));
  };
  std::string language = get(env, "LANGUAGE");
  std::size_t start = 0;
  // For "en_US:uk_UA" the first pass adds "en_US" and moves start to 6; the second finds no
  // further colon, adds "uk_UA" and stops. Empty pieces are dropped by add.
  while (start <= language.size() && !language.empty()) {
    auto colon = language.find(':', start);
    add(language.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string v = get(env, var);
    if (!v.empty()) {
      add(v);
      // The first non-empty variable ends the search even if add dropped its value: LC_ALL=C hides
      // LANG=ru_RU.
      break;
    }
  }
  return out;
}

std::string detectLanguage(const std::vector<std::string>& preferred) {
  for (const auto& tag : preferred) {
    std::string primary = tag.substr(0, tag.find_first_of("-_"));
    // Later tags are tried too, so "en_US" followed by "uk_UA" still yields "ru".
    if (primary == "ru" || primary == "uk" || primary == "be" || primary == "kk") return "ru";
  }
  return "en";
}

std::string escapeServiceDirName(const std::string& service) {
  std::string out;
  for (unsigned char c : service) {
    // '%' is not in the allowed set, so it is escaped too and different services get different
    // names: "a/b c" becomes "a%2Fb%20c".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
        c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  // "." and ".." would name the parent chain, not a directory of ours.
  if (out.empty() || out == "." || out == "..") out = "%" + out;
  return out;
}

HostConfig configFromEnvironment(const Environment& env) {
  HostConfig cfg;
  std::string service = get(env, "KESTRELNOTE_KEYCHAIN_SERVICE");
  // A variable set to nothing replaces the default service with an empty one, whose directory name
  // is "%".
  if (env.count("KESTRELNOTE_KEYCHAIN_SERVICE")) cfg.service = service;

  std::string dataDir = get(env, "KESTRELNOTE_DATA_DIR");
  cfg.dataDir = dataDir.empty() ? xdgDir(env, "XDG_DATA_HOME", ".local/share") / "com.kestrelnote.desktop"
                                : std::filesystem::path(dataDir);
  // Needs the final service name, whereas dataDir above does not depend on it.
  cfg.secretFileDir = xdgDir(env, "XDG_CONFIG_HOME", ".config") / escapeServiceDirName(cfg.service);

  std::string backend = get(env, "KESTRELNOTE_SECRET_STORE");
  if (backend.empty())
    cfg.secretBackend = SecretBackendChoice::Auto;
  else if (backend == "keyring")
    cfg.secretBackend = SecretBackendChoice::Keyring;
  else if (backend == "file")
    cfg.secretBackend = SecretBackendChoice::File;
  else
    throw std::runtime_error("KESTRELNOTE_SECRET_STORE must be keyring or file");

  if (env.count("KESTRELNOTE_API_URL")) cfg.apiUrl = get(env, "KESTRELNOTE_API_URL");
  cfg.preferredLanguages = preferredLanguagesFromEnvironment(env);
  return cfg;
}

}  // namespace kn::host
