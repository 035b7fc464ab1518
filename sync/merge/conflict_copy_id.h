#pragma once
// The id of the conflict copy made when `remote` meets `local` in conflict. It depends only
// on local.id and the remote version, so every device that meets the same remote version
// makes the same copy, and meeting it again never makes a second one. Pure, safe on any
// thread.

#include <string>

#include "core/model/item.h"

namespace kn::sync {

// An ItemId (version 4 form) made from BLAKE2b-128 over "conflict-copy", local.id,
// remote.updatedAt and the compact JSON of `remote` with its keys in the order it holds them.
core::ItemId conflictCopyId(const core::Item& local, const core::Item& remote);

}  // namespace kn::sync
