#include "ui/shell/start_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "i18n/texts.h"
#include "ui/dialogs/modal.h"

namespace kn::ui {
namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

QLabel* wrapped(const QString& content, const char* style, QWidget* parent) {
  auto* label = new QLabel(content, parent);
  label->setWordWrap(true);
  label->setProperty("knText", style);
  return label;
}

}  // namespace

LoadingScreen::LoadingScreen(const i18n::Texts& texts, QWidget* parent, const char* key) : QWidget(parent) {
  setProperty("knRole", "root");
  setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(this);
  auto* line = wrapped(text(texts.t(key)), "muted", this);
  line->setAlignment(Qt::AlignCenter);
  layout->addWidget(line, 0, Qt::AlignCenter);
}

ErrorScreen::ErrorScreen(const i18n::Texts& texts, const QString& message, QWidget* parent)
    : QWidget(parent), keyMissing_(message.contains(QLatin1String("key_missing"))) {
  setProperty("knRole", "root");
  setAttribute(Qt::WA_StyledBackground);
  auto* outer = new QVBoxLayout(this);
  auto* column = new QWidget(this);
  column->setMaximumWidth(520);
  auto* layout = new QVBoxLayout(column);
  layout->setSpacing(12);
  auto* heading = wrapped(text(texts.tr("app.dbFailed")), "heading", column);
  heading->setAccessibleName(heading->text());
  layout->addWidget(heading);
  layout->addWidget(
      wrapped(text(keyMissing_ ? texts.t("app.keyMissing") : texts.tr("app.dbFailedText")), "muted", column));
  if (!keyMissing_) {
    auto* toggle = new QToolButton(column);
    toggle->setText(text(texts.tr("app.dbDetails")));
    toggle->setCheckable(true);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    auto* details = new QLabel(message, column);
    details->setProperty("knRole", "details");
    details->setWordWrap(true);
    details->setTextFormat(Qt::PlainText);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details->hide();
    connect(toggle, &QToolButton::toggled, details, [toggle, details](bool open) {
      details->setVisible(open);
      toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    layout->addWidget(toggle, 0, Qt::AlignLeft);
    layout->addWidget(details);
  }
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  if (keyMissing_) {
    erase_ = new QPushButton(text(texts.t("app.eraseLocal")), column);
    setButtonKind(erase_, ButtonKind::Danger);
    connect(erase_, &QPushButton::clicked, this, &ErrorScreen::eraseRequested);
    buttons->addWidget(erase_);
  }
  quit_ = new QPushButton(text(texts.t("app.quit")), column);
  connect(quit_, &QPushButton::clicked, this, &ErrorScreen::quitRequested);
  buttons->addWidget(quit_);
  buttons->addStretch(1);
  layout->addSpacing(4);
  layout->addLayout(buttons);
  // Wrapped texts need their width from the layout, not from their own size hint.
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(column, 100);
  row->addStretch(1);
  outer->addStretch(1);
  outer->addLayout(row);
  outer->addStretch(2);
}

}  // namespace kn::ui
