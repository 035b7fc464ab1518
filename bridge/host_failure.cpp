#include "bridge/host_failure.h"

#include <string_view>

#include "bridge/app_error.h"

namespace kn::bridge {
namespace {

template <typename Error>
[[noreturn]] void raiseStorage(const std::string& text, const std::string& dataDir) {
  throw Error(text, dataDir);
}

struct SqliteCondition {
  std::string_view text;
  void (*raise)(const std::string& text, const std::string& dataDir);
};

constexpr SqliteCondition kSqliteConditions[] = {
    {"attempt to write a readonly database", raiseStorage<StorageReadOnlyError>},
    {"unable to open database file", raiseStorage<StorageReadOnlyError>},
    {"database or disk is full", raiseStorage<StorageFullError>},
    {"disk I/O error", raiseStorage<StorageIoError>},
    {"database disk image is malformed", raiseStorage<StorageMalformedError>},
    {"file is not a database", raiseStorage<StorageMalformedError>},
};

// SQLCipher reports a wrong key as "file is not a database"; the host says so first.
constexpr std::string_view kWrongKeyPrefix = "database cannot be opened with this key:";
constexpr std::string_view kMovedAsidePrefix = "database_moved_aside: ";

}  // namespace

void throwHostFailure(const std::string& text, const std::string& dataDir) {
  const std::string_view view(text);
  if (view.starts_with(kMovedAsidePrefix))
    throw DatabaseMovedAsideError(text, std::string(view.substr(kMovedAsidePrefix.size())));
  if (!view.starts_with(kWrongKeyPrefix)) {
    for (const SqliteCondition& condition : kSqliteConditions) {
      if (view.find(condition.text) != std::string_view::npos) condition.raise(text, dataDir);
    }
  }
  throw AppError(text);
}

}  // namespace kn::bridge
