#pragma once
// The form rules of the sign-in dialog that need no widget: when an e-mail address is
// well-formed enough to send, and when each mode may be submitted.

#include <QString>

namespace kn::ui {

enum class SignInMode { Signup, Signin, Recover };

// Trimmed, it is non-blank characters without "@", an "@", and such characters with a
// full stop somewhere after the first of them. The server decides the rest.
bool isValidEmail(const QString& email);

struct SignInForm {
  QString email;
  QString recoveryKey;
  QString password;
  QString repeat;
  QString code;
  bool codeShown = false;
  // After a device-limit refusal the list is shown and one device must be picked.
  bool devicesShown = false;
  bool devicePicked = false;
};

// The primary button may be pressed.
bool canSubmit(SignInMode mode, const SignInForm& form);

}  // namespace kn::ui
