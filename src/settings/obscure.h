// Obscuring of stored texts (the service settings store and any stream saved with the obscured
// flag): Blowfish in cipher-feedback mode with 8-bit feedback, keyed with the SHA-1 digest of a
// passphrase taken as UTF-16LE bytes, starting for every text from the encryption of eight zero
// bytes, then Base64. This hides values from a casual look; it is not protection against anyone
// who has the program.
//
// The passphrase comes from the environment variable TOLVANE_OBSCURE_KEY when it is set and not
// empty, else from the program's built-in 68-character default, so files written by one
// executable are read back by the same executable.
#pragma once

#include <QByteArray>
#include <QString>

// The passphrase in effect.
QString obscurePassphrase();
// The built-in default passphrase (68 characters).
QString defaultObscurePassphrase();

// Base64 of the enciphered UTF-8 bytes of text; an empty text gives an empty result.
QString ObscureText(const QString& text);
// The inverse. Throws TException when the text is not Base64 or the deciphered bytes are not
// UTF-8 (a file obscured with another passphrase, or damaged).
QString UnobscureText(const QString& text);

// The same with an explicit passphrase (tests and tools).
QString ObscureText(const QString& text, const QString& passphrase);
QString UnobscureText(const QString& text, const QString& passphrase);
