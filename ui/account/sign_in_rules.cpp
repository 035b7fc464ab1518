/*
 * Decides from plain field values whether the sign-in form may be sent, testing the e-mail address
 * and device choice first and then what the mode asks for.
 */
#include "ui/account/sign_in_rules.h"

#include <QRegularExpression>

#include "sync/accounts/password_strength.h"

namespace kn::ui {

bool isValidEmail(const QString& email) {
  static const QRegularExpression pattern(QStringLiteral(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return pattern.match(email.trimmed()).hasMatch();
}

bool canSubmit(SignInMode mode, const SignInForm& form) {
  if (!isValidEmail(form.email) || (form.devicesShown && !form.devicePicked)) return false;
  if (mode == SignInMode::Signin) return !form.password.isEmpty() && (!form.codeShown || !form.code.isEmpty());
  if (mode == SignInMode::Recover && form.recoveryKey.trimmed().isEmpty()) return false;
  // Sign-in has already returned, so only signup and recovery need a password that passes the
  // strength check and an exact repeat.
  return sync::passwordStrength(form.password.toStdString()).ok && form.repeat == form.password;
}

}  // namespace kn::ui
