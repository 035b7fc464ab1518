#pragma once
// The open note's tags: a chip for each, with a remove button, and an input that adds a
// tag on Return or a comma and suggests the tags the note lacks. A trashed note shows
// its chips only. The bar asks for the new list; the note view saves it. GUI thread only.

#include <QStringList>
#include <QWidget>

class QLineEdit;

namespace kn::ui {

class AppContext;
class FlowLayout;

class TagBar : public QWidget {
  Q_OBJECT
 public:
  TagBar(AppContext& app, bool trashed, QWidget* parent = nullptr);

  // The note's tag names and every tag's, for the suggestions.
  void setTags(const QStringList& names, const QStringList& all);
  const QStringList& names() const { return names_; }
  // Null for a trashed note.
  QLineEdit* input() const { return input_; }

 signals:
  void saveRequested(const QStringList& names);

 protected:
  // Focusing the empty input offers the tags the note lacks.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void suggest(const QString& text);
  void refreshChips();
  void add(const QString& input);
  void remove(const QString& name);

  AppContext& app_;
  bool trashed_;
  QStringList names_;
  QStringList asked_;  // the names last asked for: adds before the store answers build on it
  QStringList all_;
  FlowLayout* layout_;  // the chips, then the input
  QLineEdit* input_ = nullptr;
};

}  // namespace kn::ui
