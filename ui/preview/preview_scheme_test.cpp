/*
 * Checks which URLs the preview page may request, with one list that must pass and one that must
 * not.
 */
#include "ui/preview/preview_scheme.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace kn::ui {
namespace {

TEST(PreviewScheme, AllowsOnlyDataAndItsOwnRequests) {
  for (const char* allowed : {"data:image/png;base64,AA==", "kn-preview:/page/3"}) {
    EXPECT_TRUE(isAllowedPreviewRequest(QUrl(QString::fromLatin1(allowed)))) << allowed;
  }
  // kn-previewx shows that the scheme is compared whole, not as a prefix.
  for (const char* refused : {"https://example.org/x.png", "http://127.0.0.1/", "file:///etc/passwd", "blob:null/1",
                              "about:blank", "ftp://x", "qrc:/icons/x.svg", "kn-previewx:/page/1", ""}) {
    EXPECT_FALSE(isAllowedPreviewRequest(QUrl(QString::fromLatin1(refused)))) << refused;
  }
}

}  // namespace
}  // namespace kn::ui
