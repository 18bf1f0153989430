// The program's numbered texts: the texts its code builds for the user (messages, the title,
// status lines), each with a number and its English text. The current language file translates
// them in its section "global" under the number ("2030=Unbenannt"); without a file, or for a
// number the file lacks, the English text stands.
//
// A new text: add its number to TTextNumber and a row to the table in translationtexts.cpp, use
// numberedText or numberedFormat where it is shown, and give it a line in every file of
// data/Languages (the language tests name each file that lacks it).
//
// Formats take "%s", "%d", "%u", "%x" (each optionally with an argument index "%1:s", a "-" for
// left alignment, a width and a precision) and "%%". A translation that does not fit its
// arguments falls back to the English format; an English format that does not fit gives
// "FormatErr(" + number + "):" + the English text.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <vector>

enum TTextNumber : int {
  txtCheckingForUpdate = 300,
  txtUpdateDateInvalid = 320,
  txtUpdateAvailable = 330,
  txtLatestVersion = 340,
  txtUpdateNotFound = 350,
  txtWelcome = 2011,
  txtInvalidParameter = 2020,
  txtUntitled = 2030,
  txtModified = 2040,
  txtSaveCurrentSettings = 2050,
  txtInvalidDdeMessage = 2190,
  txtTipFileNotFound = 4360,
  txtExitBeforeNewLanguage = 4440,
  txtSaveCurrentSettingsOnClose = 5180,
  // States the service layer reports in English, shown in the window's language.
  txtStateOpenManagerError = 9100,
  txtStateNotInstalled = 9101,
  txtStateQueryError = 9102,
  txtStateStopped = 9103,
  txtStateStarting = 9104,
  txtStateStopping = 9105,
  txtStateRunning = 9106,
  txtStateContinuing = 9107,
  txtStatePausing = 9108,
  txtStatePaused = 9109,
  txtStateLogActive = 9120,
  txtStateLogInactive = 9121,
  txtStateLastAccessEnabled = 9130,
  txtStateLastAccessDisabled = 9131,
  // The update dialog and the About box.
  txtUpdateOutOfDate = 9140,
  txtUpdateAbort = 9141,
  txtUpdateAborted = 9142,
  txtUpdateConnectError = 9143,
  txtAboutVersion = 9150,
  txtAboutCannotFindFile = 9151,
  txtAboutCannotLoadFile = 9152,
  // The ribbon's own texts.
  txtRibbonMinimize = 9160,
  txtRibbonExpand = 9161,
  txtRibbonAddToQuickAccess = 9162,
  txtRibbonRemoveFromQuickAccess = 9163,
  txtRibbonCustomize = 9164,
  // The window's own questions.
  txtDeleteForeignLogFile = 9170,
  // Messages the engine and the settings raise in English (the live log keeps them so); their
  // boxes show them in the window's language (translatedMessageText).
  txtMsgCommandBlank = 9200,
  txtMsgCommandMissing = 9201,
  txtMsgNoFileCommandMissing = 9202,
  txtMsgNothingToWatch = 9203,
  txtMsgChooseHowToRun = 9204,
  txtMsgTestFilesIgnored = 9205,
  txtMsgFolderMissing = 9206,
  txtMsgCannotWatch = 9207,
  txtMsgFolderLineInvalid = 9208,
  txtMsgNotASettingsDocument = 9209,
  txtRibbonLoadError = 64566,
};

struct TNumberedText {
  int Number;
  const char* English;  // UTF-8
};

// Every numbered text of the program, by number.
const std::vector<TNumberedText>& numberedTexts();
// The English text of a number of the table; a number it lacks raises "PROGRAMMING ERROR: ...".
QString englishText(int number);

// A state text of the service layer ("Installed, running", "Active", "File last access enabled",
// ...) in the window's language; any other text as it is.
QString translatedStateText(const QString& english);

// A message the engine or the settings raised (in English) in the window's language: each line
// that one of the message texts above formats is translated with the values it holds; other lines
// stay as they are.
QString translatedMessageText(const QString& english);

// The translation of a numbered text, or its English text.
QString numberedText(int number);
// numberedText formatted with the arguments.
QString numberedFormat(int number, const QVariantList& args);

// The same for a number and English text given here (-1: always the English text).
QString translatedText(int number, const QString& english);
QString translatedFormat(int number, const QString& english, const QVariantList& args);

// Formats strictly: a specifier without an argument, of an unknown type, or "%d" with an argument
// that is no number raises.
QString formatText(const QString& format, const QVariantList& args);
