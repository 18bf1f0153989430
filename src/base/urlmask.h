// Hides the password of every URL in a text ("ftp://user:secret@host/..." becomes
// "ftp://user:***@host/..."), so that values which may hold FTP locations can be written to the
// diagnostic log.
#pragma once

#include <QString>

QString maskUrlPasswords(const QString& text);
