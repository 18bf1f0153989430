// The character encoding of language files. The code page of a file is detected once with the
// universal character-set detector (uchardet) and remembered in "encodings.cfg" beside the file
// (section "CodePages", the file's name = a Windows code page number); every later read takes it
// from there. Code pages are Windows numbers because the cache file uses them: 65001 UTF-8, 1252
// Western, 1251 Cyrillic, 1200 UTF-16 ... Text is converted with the C library's iconv; code page
// 0 (ASCII) and every negative one (detection failed) read as the system's encoding, UTF-8.
#pragma once

#include <QByteArray>
#include <QString>

constexpr int cpUtf8 = 65001;
constexpr int cpArabic = 1256;

// The Windows code page of a charset name as uchardet reports it: 0 for "ASCII", -1 for an empty
// or unknown name.
int charsetToCodePage(const QByteArray& charset);
// True when text in this code page can be read and written here (0 and 65001 always).
bool isValidCodePage(int codePage);
// The bytes as text; a leading byte-order mark is dropped (*byteOrderMark tells whether there
// was one). Bytes that the code page cannot convert become U+FFFD.
QString decodeText(const QByteArray& bytes, int codePage, bool* byteOrderMark = nullptr);
// The text in the code page, with a byte-order mark first when asked for (Unicode pages only).
// Characters the code page lacks become "?".
QByteArray encodeText(const QString& text, int codePage, bool byteOrderMark = false);

// The code page of a language file: from the cache, else detected (files named "...arabic.ini"
// or "...AR.ini" are 1256 without detection) and stored in the cache. While it detects, a small
// window says so when the program shows windows.
int DetectCharacterEncoding(const QString& fileName);
// The cache file of a language file: "encodings.cfg" in its folder.
QString encodingCacheFile(const QString& languageFile);
