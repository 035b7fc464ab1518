/*
 * Decides dark or light from the platform palette at once, then lets the desktop portal overrule
 * it. The constructor subscribes to changes and sends one asynchronous read; answers and signals
 * both pass through unwrap and isDarkSchemeValue into apply, which updates dark_ and emits
 * changed. Without a session bus the palette's verdict stands.
 */
#include "ui/theme/color_scheme_watcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace kn::ui {
namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// Dark means a background darker than the text on it, so no fixed threshold is needed; equal
// lightness counts as light.
bool paletteIsDark(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

// Read answers a variant inside a variant; ReadOne a plain one.
QVariant unwrap(QVariant value) {
  // Peels one wrapper per pass, so a plain value passes through untouched and the nesting depth
  // does not matter.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

}  // namespace

ColorSchemeWatcher::ColorSchemeWatcher(const QPalette& platformPalette, QObject* parent)
    : QObject(parent), fallback_(platformPalette), dark_(paletteIsDark(platformPalette)) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Subscribed before the read goes out, so a change made while the answer is pending is not
  // missed.
  bus.connect(kService, kPath, kInterface, "SettingChanged", this,
              SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  readPortal(true);
}

bool ColorSchemeWatcher::isDarkSchemeValue(uint value, const QPalette& fallback) {
  if (value == 1) return true;
  if (value == 2) return false;
  return paletteIsDark(fallback);
}

void ColorSchemeWatcher::readPortal(bool readOne) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, readOne ? "ReadOne" : "Read");
  call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
  // Parented to this, so a call still pending when the watcher object dies goes with it; otherwise
  // onPortalAnswer deletes it.
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, readOne](QDBusPendingCallWatcher* w) { onPortalAnswer(w, readOne); });
}

void ColorSchemeWatcher::onPortalAnswer(QDBusPendingCallWatcher* call, bool readOne) {
  call->deleteLater();
  QDBusPendingReply<QVariant> reply = *call;
  if (reply.isError()) {
    // Portals before version 2 know only Read.
    if (readOne && reply.error().type() == QDBusError::UnknownMethod) readPortal(false);
    // Any other error leaves dark_ as it was. The retry passes false, so a second UnknownMethod
    // ends here instead of looping.
    return;
  }
  const QVariant value = unwrap(reply.value());
  if (value.canConvert<uint>()) apply(isDarkSchemeValue(value.toUInt(), fallback_));
}

void ColorSchemeWatcher::onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
  // The signal reports changes of other settings too.
  if (ns != QLatin1String(kNamespace) || key != QLatin1String(kKey)) return;
  const QVariant inner = unwrap(value.variant());
  if (inner.canConvert<uint>()) apply(isDarkSchemeValue(inner.toUInt(), fallback_));
}

void ColorSchemeWatcher::apply(bool dark) {
  // An answer that agrees with the current state, such as the palette's first guess, emits
  // nothing.
  if (dark == dark_) return;
  dark_ = dark;
  emit changed(dark);
}

}  // namespace kn::ui
