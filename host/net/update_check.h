#pragma once
// The daily update check: one GET of the product site's latest-version document.

#include <chrono>
#include <string>

namespace kn::host {

class CommandSurface;

inline constexpr std::size_t kUpdateDocumentLimit = 16'384;

struct UpdateCheckOptions {
  std::string url;
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds requestTimeout{10'000};
};

// "/desktop/latest.json" on the built-in product site origin.
std::string defaultUpdateDocumentUrl();

// The document's text. Throws CommandError with "network: {client message}",
// "status {code}" (anything but 200; redirects are not followed), "response too large"
// (declared or read above kUpdateDocumentLimit bytes) or "response is not utf-8".
// Thread-safe; blocks for at most the request time-out.
std::string fetchUpdateDocument(const UpdateCheckOptions& options);

// check_latest, answering the text as a JSON string.
void registerUpdateCommand(CommandSurface& surface, UpdateCheckOptions options);

}  // namespace kn::host
