#include "ui/shell/start_failure.h"

#include "bridge/app_error.h"

namespace kn::ui {

StartFailure classifyStartFailure(const std::exception_ptr& error) {
  StartFailure failure;
  failure.error = error;
  failure.message = "unknown error";
  try {
    if (error) std::rethrow_exception(error);
  } catch (const StorageError& e) {
    failure.kind = StartFailure::Kind::Storage;
    failure.message = e.what();
  } catch (const DatabaseMovedAsideError& e) {
    failure.kind = StartFailure::Kind::MovedAside;
    failure.message = e.what();
    failure.movedTo = e.movedTo;
  } catch (const MasterKeyMissingError& e) {
    failure.kind = StartFailure::Kind::MasterKeyMissing;
    failure.message = e.what();
  } catch (const AppError& e) {
    failure.message = e.what();
    if (failure.message == "key_missing") failure.kind = StartFailure::Kind::KeyMissing;
  } catch (const std::exception& e) {
    failure.message = e.what();
  } catch (...) {
  }
  return failure;
}

}  // namespace kn::ui
