#pragma once
// Readiness of the crypto library. `initCrypto` is idempotent and thread-safe; a failed
// attempt is not remembered, so a later call tries again. Operations that hash
// passwords call it themselves; the synchronous primitives (key derivation, sealing,
// opening) require it to have succeeded and fail with AppError otherwise.

namespace kn::core {

// Throws AppError when libsodium cannot be initialised.
void initCrypto();

bool cryptoReady();

// Throws AppError("crypto is not initialised: await initCrypto() first") before
// initCrypto has succeeded.
void requireCrypto();

}  // namespace kn::core
