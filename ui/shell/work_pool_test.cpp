#include "ui/shell/work_pool.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSemaphore>

#include <chrono>
#include <future>

namespace kn::ui {
namespace {

// Every thread of the work pool busy, as while long lists are built and freed: a large
// translucent fill, which Qt spreads over its global pool, must still finish.
TEST(WorkPool, PaintingNeverWaitsForTheAppsWork) {
  QSemaphore release;
  const int threads = workPool()->maxThreadCount();
  for (int i = 0; i < threads; ++i) workPool()->start([&release] { release.acquire(); });
  auto painted = std::async(std::launch::async, [] {
    QImage image(1600, 1600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(20, 40, 200, 120));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(image.rect());
  });
  const bool finished = painted.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release.release(threads);
  workPool()->waitForDone();
  painted.wait();
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace kn::ui
