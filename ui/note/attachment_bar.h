#pragma once
// The bar under the open note's text: a pill for each attachment its body links, with
// the file's name and size; a click asks to save that file. Hidden while there are none.
// GUI thread only.

#include <QWidget>

#include <vector>

#include "core/model/item.h"
#include "i18n/language.h"

class QHBoxLayout;

namespace kn::ui {

class AttachmentBar : public QWidget {
  Q_OBJECT
 public:
  explicit AttachmentBar(QWidget* parent = nullptr);

  void setResources(const std::vector<core::Item>& resources, i18n::Language language);

 signals:
  void saveRequested(const QString& resourceId);

 private:
  QHBoxLayout* pills_;
};

}  // namespace kn::ui
