/*
 * Sorts a caught exception into a StartFailure by rethrowing it, and words the secret store's
 * place for the texts that name it. Classifying leaves `secretStore` empty; the caller fills it in
 * afterwards.
 */
#include "ui/shell/start_failure.h"

#include "bridge/app_error.h"
#include "i18n/texts.h"

namespace kn::ui {

std::string secretStorePhrase(const i18n::Texts& texts, const SecretStorePlace& place) {
  if (place.collectionLabel.empty()) return texts.tr("app.storeFile", {{"path", place.path}});
  return texts.tr("app.storeCollection", {{"label", place.collectionLabel}, {"path", place.path}});
}

StartFailure classifyStartFailure(const std::exception_ptr& error) {
  StartFailure failure;
  failure.error = error;
  // Remains when `error` is null or holds something other than a std::exception; the kind is then
  // Other.
  failure.message = "unknown error";
  try {
    // Clauses are tried in order, so the general std::exception one follows the specific classes.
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
  } catch (const DatabaseKeyMissingError& e) {
    failure.kind = StartFailure::Kind::KeyMissing;
    failure.message = e.what();
  } catch (const std::exception& e) {
    failure.message = e.what();
  } catch (...) {
  }
  return failure;
}

}  // namespace kn::ui
