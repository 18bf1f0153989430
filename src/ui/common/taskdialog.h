// A task dialog: a question with explained choices. The main instruction in large type, the
// choices as command links, each a caption with an optional note under it, and a footer with an
// icon at the bottom. The program fills Title, Inst, Buttons and Footer and calls Execute.
//
// Buttons holds one line per choice, separated by carriage returns; a line is the caption,
// optionally followed by "\n" (a backslash and the letter n) and the note. The choices get the
// identifiers 100, 101, ... in line order; Escape and the close box give 2 (cancel) when the
// flags allow cancellation. The width is in dialog units of the dialog's font (a quarter of its
// average character width each) and is a minimum: the dialog grows so that no note is cut off.
#pragma once

#include <QString>
#include <memory>

class QDialog;
class QWidget;

enum TTaskDialogIcon { tdiNone, tdiWarning, tdiError, tdiInformation, tdiShield, tdiQuestion };

enum TTaskDialogFlag : unsigned {
  tdfAllowDialogCancellation = 1u << 0,
  tdfUseCommandLinks = 1u << 1,
};

constexpr int kTaskDialogCancel = 2;
constexpr int kTaskDialogFirstButton = 100;

class TTaskDialog final {
 public:
  QString Title;    // the window's caption
  QString Inst;     // the main instruction
  QString Content;  // text under the instruction (unused by the program)
  QString Buttons;
  QString Footer;

  // Shows the dialog modally and returns the chosen button's identifier. commonButtons must be
  // 0 (the program puts every choice in Buttons); defaultButton 0 makes the first choice the
  // default; width 0 is the dialog's own.
  int Execute(unsigned commonButtons, int defaultButton, unsigned flags, TTaskDialogIcon icon,
              TTaskDialogIcon footerIcon, int defaultRadio, int width, QWidget* parent, bool nonNative,
              bool emulateClassic);

  // The dialog Execute shows, built but not shown (screenshots, tests).
  std::unique_ptr<QDialog> build(int defaultButton, unsigned flags, TTaskDialogIcon icon,
                                 TTaskDialogIcon footerIcon, int width, QWidget* parent) const;

  // The conventions every task dialog of the program follows: cancellation allowed, command
  // links, first button default, information icon in the footer, native display preferred.
  int ExecuteStandard(TTaskDialogIcon icon, int width, QWidget* parent);
};

// Pixels of a width in dialog units of a widget's font.
int dialogUnitsToPixels(int units, const QWidget& widget);
