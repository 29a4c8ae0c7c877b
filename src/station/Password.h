#pragma once
// The stored password: first character + password + fill character, in Base64.
#include <QString>

namespace station {

// Empty for an empty password (it has no first character to wrap); stored as empty text.
QString EncodePassword(const QString &password);
// Empty for an empty stored text. xlib::Error "Base64ToStr: illegal input length!" for a
// text whose length is not a multiple of 4 or not above 3.
QString DecodePassword(const QString &stored);

// RFC 4648 Base64 of the text's Windows-1252 bytes.
QString StrToBase64(const QString &text);
// Decodes groups of four; a character outside the alphabet ('=' included) counts as 61;
// as many bytes as trailing '=' are dropped from the end.
QString Base64ToStr(const QString &text);

} // namespace station
