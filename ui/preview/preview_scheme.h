#pragma once
// The app's own URL scheme that serves the preview page (setHtml stops at 2 MB, and a
// note's inline images can be larger), and the only requests the page may make.

class QUrl;

namespace kn::ui {

inline constexpr char kPreviewScheme[] = "kn-preview";

// Everything the preview needs before QApplication exists: the scheme (Chromium learns
// schemes only at start) and shared OpenGL contexts. app/main.cpp calls it first.
void registerPreviewScheme();

// Creates the shared OpenGL context on first use; call it on the GUI thread before the
// first web engine profile, page or view is made. Later calls do nothing.
void createSharedGlContext();

// data: and the preview scheme; nothing from the network or the disk.
bool isAllowedPreviewRequest(const QUrl& url);

}  // namespace kn::ui
