#pragma once
// The application's one error tree, shared by core, sync and ui. Code branches on the
// class (or name()), never on the message; messages are short lower-case diagnostics.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace kn {

class AppError : public std::runtime_error {
 public:
  explicit AppError(const std::string& message) : std::runtime_error(message) {}
  // The class's own name, such as "NotFoundError".
  virtual const char* name() const noexcept { return "AppError"; }
};

#define KN_DEFINE_ERROR(Name, Base)                              \
  class Name : public Base {                                     \
   public:                                                       \
    using Base::Base;                                            \
    const char* name() const noexcept override { return #Name; } \
  }

KN_DEFINE_ERROR(MalformedDataError, AppError);
KN_DEFINE_ERROR(UnsupportedFormatError, AppError);
KN_DEFINE_ERROR(InvalidRecoveryKeyError, AppError);
KN_DEFINE_ERROR(WrongSecretError, AppError);
KN_DEFINE_ERROR(NotFoundError, AppError);
KN_DEFINE_ERROR(EnvelopeExistsError, AppError);
KN_DEFINE_ERROR(EnvelopeMissingError, AppError);
KN_DEFINE_ERROR(ProtocolError, AppError);
KN_DEFINE_ERROR(DropboxPortsBusyError, AppError);
KN_DEFINE_ERROR(DropboxCancelledError, AppError);
KN_DEFINE_ERROR(DropboxTimeoutError, AppError);

// The few host failure texts the page branches on (host_failure.h), each as its own kind;
// the host's text stays the message.
KN_DEFINE_ERROR(DatabaseKeyMissingError, AppError);  // the database exists, its key is gone
KN_DEFINE_ERROR(VaultMissingError, AppError);        // a boot that may not create found no vault
KN_DEFINE_ERROR(PickedFileTooLargeError, AppError);  // a picked or import file is over its limit
KN_DEFINE_ERROR(OAuthPortsBusyError, AppError);      // no loopback port could be bound
KN_DEFINE_ERROR(OAuthCancelledError, AppError);      // the receiver was cancelled
KN_DEFINE_ERROR(OAuthTimeoutError, AppError);        // no redirect arrived in time
KN_DEFINE_ERROR(OAuthAccessDeniedError, AppError);   // the user refused at the provider

#undef KN_DEFINE_ERROR

class AttachmentTooLargeError : public AppError {
 public:
  AttachmentTooLargeError(const std::string& message, std::int64_t limit) : AppError(message), maxBytes(limit) {}
  const char* name() const noexcept override { return "AttachmentTooLargeError"; }
  std::int64_t maxBytes;
};

class NetworkError : public AppError {
 public:
  explicit NetworkError(const std::string& message, std::optional<int> httpStatus = std::nullopt)
      : AppError(message), status(httpStatus) {}
  const char* name() const noexcept override { return "NetworkError"; }
  std::optional<int> status;
};

class ApiError : public AppError {
 public:
  ApiError(const std::string& message, int httpStatus, std::string errorCode, nlohmann::json errorDetails = nullptr)
      : AppError(message), status(httpStatus), code(std::move(errorCode)), details(std::move(errorDetails)) {}
  const char* name() const noexcept override { return "ApiError"; }
  int status;
  std::string code;
  nlohmann::json details;
};

class TrafficLimitError : public ApiError {
 public:
  TrafficLimitError(const std::string& message, int httpStatus, std::string errorCode, nlohmann::json errorDetails,
                    std::int64_t resetsAt)
      : ApiError(message, httpStatus, std::move(errorCode), std::move(errorDetails)), resetAt(resetsAt) {}
  const char* name() const noexcept override { return "TrafficLimitError"; }
  std::int64_t resetAt;
};

class TrafficHardLimitError : public ApiError {
 public:
  TrafficHardLimitError(const std::string& message, nlohmann::json errorDetails, std::int64_t resetsAt,
                        std::int64_t retryAfter)
      : ApiError(message, 429, "traffic_limit", std::move(errorDetails)),
        resetAt(resetsAt),
        retryAfterSec(retryAfter) {}
  const char* name() const noexcept override { return "TrafficHardLimitError"; }
  std::int64_t resetAt;
  std::int64_t retryAfterSec;
};

class DeviceLimitError : public ApiError {
 public:
  DeviceLimitError(const std::string& message, nlohmann::json errorDetails, nlohmann::json signedIn, std::int64_t limit)
      : ApiError(message, 403, "device_limit", std::move(errorDetails)),
        devices(std::move(signedIn)),
        maxDevices(limit) {}
  const char* name() const noexcept override { return "DeviceLimitError"; }
  nlohmann::json devices;
  std::int64_t maxDevices;
};

// The vault's database cannot be used for a reason of the machine, recognised from the
// host's SQLite text. `dataDir` names the folder the user should look at; the host's
// text stays the message.
class StorageError : public AppError {
 public:
  StorageError(const std::string& message, std::string folder) : AppError(message), dataDir(std::move(folder)) {}
  const char* name() const noexcept override { return "StorageError"; }
  std::string dataDir;
};

#define KN_DEFINE_STORAGE_ERROR(Name)                            \
  class Name : public StorageError {                             \
   public:                                                       \
    using StorageError::StorageError;                            \
    const char* name() const noexcept override { return #Name; } \
  }

KN_DEFINE_STORAGE_ERROR(StorageReadOnlyError);   // read-only database file or folder
KN_DEFINE_STORAGE_ERROR(StorageFullError);       // disk or quota full
KN_DEFINE_STORAGE_ERROR(StorageIoError);         // the device failed a read or write
KN_DEFINE_STORAGE_ERROR(StorageMalformedError);  // the file is damaged or not a database

#undef KN_DEFINE_STORAGE_ERROR

// boot found an empty or truncated database that was not a cut-off first start and moved
// it aside; `movedTo` is the file's new path beside the data directory's database.
class DatabaseMovedAsideError : public AppError {
 public:
  DatabaseMovedAsideError(const std::string& message, std::string newPath)
      : AppError(message), movedTo(std::move(newPath)) {}
  const char* name() const noexcept override { return "DatabaseMovedAsideError"; }
  std::string movedTo;
};

// The vault holds items but the secret store has no master key: a new key would leave
// every attachment unreadable, so nothing is created.
class MasterKeyMissingError : public AppError {
 public:
  MasterKeyMissingError() : AppError("master key missing for a vault that holds items") {}
  const char* name() const noexcept override { return "MasterKeyMissingError"; }
};

class UnsyncedChangesError : public AppError {
 public:
  explicit UnsyncedChangesError(std::int64_t count)
      : AppError(std::to_string(count) + " unsynced changes"), pending(count) {}
  const char* name() const noexcept override { return "UnsyncedChangesError"; }
  std::int64_t pending;
};

}  // namespace kn
