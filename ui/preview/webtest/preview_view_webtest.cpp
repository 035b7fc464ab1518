// The preview in a real web view; needs a display (run under xvfb-run -a).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWindow>
#include <memory>
#include <optional>

#include "core/model/note_body.h"
#include "ui/preview/preview_scheme.h"
#include "ui/preview/preview_view.h"
#include "ui/preview/render_note_html.h"
#include "ui/preview/request_guard.h"

namespace kn::ui {
namespace {

class WebEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Chromium's sandbox refuses to run as root (CI containers); users keep it.
    if (geteuid() == 0) {
      qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
      qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    }
    registerPreviewScheme();
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "kn_ui_webtests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WebEnvironment);

// How long one step of the page may take: the web engine works in other threads and
// processes, slow under a sanitizer or a loaded machine.
constexpr int kSlowStep = 30000;

class PreviewViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = std::make_unique<PreviewView>(QStringLiteral("Preview"), previewTheme(themePalette(ThemeMode::Light)),
                                         QStringLiteral("en"));
    view->resize(600, 400);
  }

  // Shows `bodyHtml` and waits until the buttons over the page are laid out.
  void showAndMeasure(const std::string& bodyHtml) {
    view->setBodyHtml(bodyHtml);
    view->show();
    ASSERT_NE(view->requestGuard(), nullptr);
    QObject::connect(view->requestGuard(), &RequestGuard::requestSeen, [this](const QUrl& url, bool allowed) {
      requests.append({url, allowed});
    });
    QSignalSpy measured(view.get(), &PreviewView::hitTargetsChanged);
    while (view->hitTargets().isEmpty()) ASSERT_TRUE(measured.wait(kSlowStep)) << "the page was never measured";
  }

  QAbstractButton* buttonFor(PreviewAction::Kind kind) {
    for (const HitTarget& target : view->hitTargets()) {
      if (target.action.kind != kind) continue;
      const QPoint centre = target.rect.center().toPoint() + view->webView()->geometry().topLeft();
      return qobject_cast<QAbstractButton*>(view->childAt(centre));
    }
    return nullptr;
  }

  std::unique_ptr<PreviewView> view;
  QList<std::pair<QUrl, bool>> requests;
};

TEST_F(PreviewViewTest, WebImagesAndRawHtmlMakeNoNetworkRequest) {
  const std::string markdown =
      "![logo](https://example.org/logo.png)\n\n"
      "<img src=\"https://example.org/raw.png\">\n\n"
      "[site](https://example.org/page)\n";
  // Also past the renderer: the page itself must not fetch what its body names.
  showAndMeasure(renderNoteHtml(markdown, {}) + "<img src=\"https://example.org/direct.png\">");

  ASSERT_FALSE(requests.isEmpty()) << "the guard sees the page load";
  for (const auto& [url, allowed] : requests) {
    EXPECT_EQ(url.scheme(), QLatin1StringView(kPreviewScheme)) << url.toString().toStdString();
    EXPECT_TRUE(allowed);
  }
  ASSERT_EQ(view->hitTargets().size(), 1);
  EXPECT_EQ(view->hitTargets()[0].action.url, QStringLiteral("https://example.org/page"));
}

TEST_F(PreviewViewTest, PressingATaskBoxTogglesThatLine) {
  const std::string body = "intro\n\n- [x] done\n";
  showAndMeasure(renderNoteHtml(body, {}));
  QAbstractButton* box = buttonFor(PreviewAction::Kind::Task);
  ASSERT_NE(box, nullptr);

  QSignalSpy pressed(view.get(), &PreviewView::actionPressed);
  QTest::mouseClick(box, Qt::LeftButton);
  ASSERT_EQ(pressed.count(), 1);
  const auto action = pressed.first().first().value<PreviewAction>();
  EXPECT_EQ(action.kind, PreviewAction::Kind::Task);
  EXPECT_EQ(core::toggleTaskLine(body, action.line), "intro\n\n- [ ] done\n");
}

// The answer of `script` in the application's world of the shown page, if it came.
std::optional<QVariant> evaluate(QWebEnginePage* page, const QString& script) {
  auto result = std::make_shared<std::optional<QVariant>>();
  page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                      [result](const QVariant& answer) { *result = answer; });
  if (!QTest::qWaitFor([&] { return result->has_value(); }, kSlowStep)) return std::nullopt;
  return *result;
}

TEST_F(PreviewViewTest, ShowsInlineImagesLargerThanSetHtmlTakes) {
  QImage noise(1200, 1000, QImage::Format_RGB32);
  for (int y = 0; y < noise.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) line[x] = QRandomGenerator::global()->generate();
  }
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  noise.save(&png, "PNG");
  const std::string dataUri = "data:image/png;base64," + png.data().toBase64().toStdString();
  ASSERT_GT(dataUri.size(), 3u << 20);

  const std::string id = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  const AttachmentMap attachments = {{id, {"noise.png", "image/png", dataUri}}};
  showAndMeasure(renderNoteHtml("![noise](:/" + id + ")\n\n[after](https://example.org)", attachments));
  QWebEnginePage* page = view->webView()->page();
  const auto decodedWidth = [&] {
    const auto width = evaluate(page, QStringLiteral("document.images.length ? document.images[0].naturalWidth : 0"));
    return width && width->toInt() == 1200;
  };
  EXPECT_TRUE(QTest::qWaitFor(decodedWidth, kSlowStep)) << "the image was never decoded";
}

TEST_F(PreviewViewTest, RefusesNavigationAwayFromThePage) {
  showAndMeasure(renderNoteHtml("[a](https://example.org)", {}));
  QWebEnginePage* page = view->webView()->page();
  const QUrl shown = page->url();
  QSignalSpy finished(page, &QWebEnginePage::loadFinished);
  page->load(QUrl(QStringLiteral("https://example.org/")));
  ASSERT_TRUE(finished.wait(kSlowStep));
  EXPECT_FALSE(finished.first().first().toBool());
  EXPECT_EQ(page->url(), shown);
  for (const auto& [url, allowed] : requests) EXPECT_NE(url.host(), QStringLiteral("example.org"));
}

// What the screen shows of the view: the window's pixels, not a fresh render of the page.
QImage onScreen(QWidget* widget) {
  return widget->screen()
      ->grabWindow(widget->window()->winId())
      .toImage()
      .copy(QRect(widget->mapTo(widget->window(), QPoint()), widget->size()));
}

TEST_F(PreviewViewTest, TheFirstPageIsOnScreenBesidesItsButtons) {
  showAndMeasure(renderNoteHtml("# A heading in dark letters\n\n[a link](https://example.org)\n", {}));
  // Above the link's button, only the page itself can draw dark pixels.
  const int buttonTop = qFloor(view->hitTargets().first().rect.top()) + view->webView()->y();
  const auto headingDrawn = [&] {
    const QImage shown = onScreen(view.get());
    int dark = 0;
    for (int y = 0; y < buttonTop; ++y) {
      for (int x = 0; x < shown.width(); ++x) dark += qGray(shown.pixel(x, y)) < 100;
    }
    return dark > 50;
  };
  EXPECT_TRUE(QTest::qWaitFor(headingDrawn, kSlowStep)) << "the heading never reached the screen";
}

// The app's menu shortcuts are window-wide actions of the menu bar; with the focus inside
// the page they must act as they do elsewhere.
TEST_F(PreviewViewTest, MenuShortcutsActWithTheFocusInsideThePage) {
  QMainWindow window;
  QMenu* menu = window.menuBar()->addMenu(QStringLiteral("View"));
  struct Row {
    const char* name;
    const char* keys;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Row rows[] = {{"toggle-preview", "Ctrl+Shift+P", Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier},
                      {"find", "Ctrl+F", Qt::Key_F, Qt::ControlModifier}};
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  for (const Row& row : rows) {
    QAction* action = menu->addAction(QString::fromLatin1(row.name));
    action->setShortcut(QKeySequence(QString::fromLatin1(row.keys)));
    spies.push_back(std::make_unique<QSignalSpy>(action, &QAction::triggered));
  }
  const auto pressEach = [&] {
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      SCOPED_TRACE(rows[i].name);
      const qsizetype before = spies[i]->count();
      QTest::keyClick(window.windowHandle(), rows[i].key, rows[i].modifiers);
      EXPECT_TRUE(QTest::qWaitFor([&] { return spies[i]->count() > before; }, kSlowStep));
      EXPECT_EQ(spies[i]->count(), before + 1);
    }
  };

  // As in the note pane: a text field in front, the preview shown in its place later.
  auto* pane = new QWidget;
  auto* layout = new QVBoxLayout(pane);
  auto* field = new QLineEdit(pane);
  layout->addWidget(field);
  PreviewView* preview = view.get();
  preview->hide();
  layout->addWidget(preview);
  window.setCentralWidget(pane);
  // The fixture deletes the preview, not the window.
  const auto giveBack = qScopeGuard([&] { preview->setParent(nullptr); });
  window.resize(700, 500);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kSlowStep));
  field->setFocus();
  pressEach();

  QSignalSpy measured(preview, &PreviewView::hitTargetsChanged);
  const auto showPage = [&](const std::string& markdown) {
    preview->setBodyHtml(renderNoteHtml(markdown, {}));
    while (preview->hitTargets().isEmpty()) ASSERT_TRUE(measured.wait(kSlowStep)) << "the page was never measured";
  };
  field->hide();
  preview->show();
  showPage("Some text and [a link](https://example.org)\n\n- [ ] task\n");
  // The first web view makes Qt replace the window's native window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }, kSlowStep)) << "the window stayed inactive";
  // A click on plain text gives the page the focus.
  QWidget* page = preview->webView()->focusProxy();
  QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(400, 300));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == page; }, kSlowStep));
  pressEach();

  // A changed body loads a new page, and with it a new widget inside the view.
  showPage("Changed text and [another link](https://example.org/2)\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return preview->isAncestorOf(QApplication::focusWidget()); }, kSlowStep))
      << "the focus left the preview";
  pressEach();
}

}  // namespace
}  // namespace kn::ui
