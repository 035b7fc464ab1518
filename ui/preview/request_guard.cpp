/*
 * Checks each intercepted URL with isAllowedPreviewRequest, blocks refused ones and signals the
 * verdict either way.
 */
#include "ui/preview/request_guard.h"

#include "ui/preview/preview_scheme.h"

namespace kn::ui {

void RequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const bool allowed = isAllowedPreviewRequest(info.requestUrl());
  if (!allowed) info.block(true);
  emit requestSeen(info.requestUrl(), allowed);
}

}  // namespace kn::ui
