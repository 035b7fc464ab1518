#pragma once
// Whether the desktop prefers a dark colour scheme, followed live. Reads the freedesktop
// appearance portal's "color-scheme" asynchronously (its first answer can take 0.2 s)
// and listens for its changes; where no portal answers, the platform palette decides.

#include <QDBusVariant>
#include <QObject>
#include <QPalette>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace kn::ui {

class ColorSchemeWatcher : public QObject {
  Q_OBJECT
 public:
  // `platformPalette` is the desktop's palette before the application restyles itself.
  explicit ColorSchemeWatcher(const QPalette& platformPalette, QObject* parent = nullptr);

  bool prefersDark() const { return dark_; }

  // The portal's value: 1 prefers dark, 2 prefers light, 0 (or anything else) no preference.
  static bool isDarkSchemeValue(uint value, const QPalette& fallback);

 signals:
  void changed(bool prefersDark);

 private slots:
  void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

 private:
  void readPortal(bool readOne);
  void onPortalAnswer(QDBusPendingCallWatcher* call, bool readOne);
  void apply(bool dark);

  QPalette fallback_;
  bool dark_;
};

}  // namespace kn::ui
