/*
 * Opens a page by splitting it into contiguous ranges, one per thread, with the calling thread
 * taking the first. Each item's result goes into the slot of its index, and once the helpers have
 * finished the slots are merged in page order.
 */
#include "sync/engine/pulled_page.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "core/crypto/item_seal.h"

namespace kn::sync {

namespace {

// Beyond four the store's writing on the pulling thread is the longer part anyway.
constexpr std::size_t kMaxThreads = 4;
// Fewer items are not worth a thread's start.
constexpr std::size_t kMinItemsPerThread = 25;

// One of the three is set once the slot's range is done; the merge relies on this when it
// dereferences the item.
struct Outcome {
  std::optional<core::Item> item;
  std::optional<std::string> unreadable;
  std::exception_ptr failure;
};

// Ranges don't overlap and the vector is never resized, so no lock is needed. Failures are stored
// because an exception leaving a thread function would terminate the program.
void openRange(const core::VaultKeys& keys, const std::vector<RemoteItem>& page, std::vector<Outcome>& outcomes,
               std::size_t begin, std::size_t end) {
  for (std::size_t k = begin; k < end; ++k) {
    try {
      outcomes[k].item = core::openItem(keys, page[k].id, page[k].blob);
    } catch (const MalformedDataError& error) {
      outcomes[k].unreadable = error.what();
    } catch (const UnsupportedFormatError& error) {
      outcomes[k].unreadable = error.what();
    } catch (...) {
      outcomes[k].failure = std::current_exception();
    }
  }
}

}  // namespace

OpenedPage openPulledPage(const core::VaultKeys& keys, const std::vector<RemoteItem>& page) {
  std::vector<Outcome> outcomes(page.size());
  // 300 items give 12, clamped to 4 threads of 75; 60 items give 2 of 30; an empty page gives one
  // thread and an empty range.
  const std::size_t threads = std::clamp<std::size_t>(page.size() / kMinItemsPerThread, 1, kMaxThreads);
  const std::size_t share = (page.size() + threads - 1) / threads;
  {
    // Leaving this block joins the helpers, which must happen before the slots are read.
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
      const std::size_t begin = t * share, end = std::min(page.size(), (t + 1) * share);
      try {
        helpers.emplace_back(openRange, std::cref(keys), std::cref(page), std::ref(outcomes), begin, end);
      } catch (const std::system_error&) {
        openRange(keys, page, outcomes, begin, end);  // no thread to be had: opened here
      }
    }
    openRange(keys, page, outcomes, 0, std::min(page.size(), share));
  }
  OpenedPage opened;
  opened.items.reserve(page.size());
  for (std::size_t k = 0; k < page.size(); ++k) {
    Outcome& outcome = outcomes[k];
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    if (outcome.unreadable) {
      opened.unreadable.push_back({page[k].id, std::move(*outcome.unreadable)});
    } else {
      // Points into the caller's page, which must outlive the result.
      opened.items.push_back({&page[k], std::move(*outcome.item)});
    }
  }
  return opened;
}

}  // namespace kn::sync
