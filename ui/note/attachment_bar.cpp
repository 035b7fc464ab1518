/*
 * Builds a row of a clip icon, a nested row of pill buttons and a stretch that keeps them to the
 * left. setResources replaces the pills as a whole and shows the bar only for a non-empty list; a
 * click just reports the attachment's id through saveRequested.
 */
#include "ui/note/attachment_bar.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "i18n/format.h"
#include "ui/dialogs/icons.h"
#include "ui/list/screen_text.h"

namespace kn::ui {

AttachmentBar::AttachmentBar(QWidget* parent) : QWidget(parent) {
  setProperty("knRole", "bar");
  // Without this a QWidget subclass does not paint a background set by a style sheet.
  setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->setSpacing(6);
  auto* clip = new Icon("paperclip", 16, this);
  clip->setProperty("knText", "muted");
  layout->addWidget(clip);
  // A layout of its own lets the pills be cleared without touching the icon or the stretch.
  pills_ = new QHBoxLayout;
  pills_->setSpacing(6);
  layout->addLayout(pills_);
  layout->addStretch(1);
  hide();
}

void AttachmentBar::setResources(const std::vector<core::Item>& resources, i18n::Language language) {
  while (QLayoutItem* item = pills_->takeAt(0)) {
    // Taking the layout item away does not remove its button, which is still a child of the bar.
    delete item->widget();
    delete item;
  }
  for (const core::Item& resource : resources) {
    const QString name =
        resource.filename.empty() ? screenText(language, "common.untitled") : QString::fromStdString(resource.filename);
    const QString size = QString::fromStdString(i18n::formatSize(language, resource.size));
    auto* pill = new QPushButton(name + QStringLiteral("  ") + size, this);
    pill->setFixedHeight(24);
    pill->setStyleSheet(QStringLiteral("QPushButton { border-radius: 12px; padding: 0 10px; min-height: 0; }"));
    pill->setToolTip(screenText(language, "ed.save") + QStringLiteral(" · ") + size);
    // The id is copied because `resources` belongs to the caller and may be gone by the click.
    connect(pill, &QPushButton::clicked, this,
            [this, id = QString::fromStdString(resource.id)] { emit saveRequested(id); });
    pills_->addWidget(pill);
  }
  setVisible(!resources.empty());
}

}  // namespace kn::ui
