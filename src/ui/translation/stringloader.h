// The current translation: one language file in memory that translates windows by their
// components' object names and the numbered texts by number. One loader is installed for the
// whole program (current()); installing another frees the one before.
//
// A window's texts live in the file's section named after the window's class ("TfrmMainForm"),
// one line per component and property: object name, ".", property ("startButton.Caption=Start").
// The properties and what they are in Qt:
//   Caption  the text of buttons, check boxes, labels, actions (menu entries and tool bar
//            buttons), the title of menus, group boxes, tool bars and windows, the tab of a page;
//   Hint     tool tip and status-bar text as "tool tip|status text", or one text for both;
//   Title    the "Title" property of components that open dialogs (file-name edits);
//   Filter   their "Filter" property ("Text files (*.txt)|*.txt|All files (*.*)|*.*");
//   Text     the placeholder text of edits;
//   items    the choices of a radio group (a group box holding only radio buttons) or of a combo
//            box a window asks for, one a line.
// Components and properties made untranslatable (MakeUntranslatable) keep their texts, and so do
// components without an object name, child windows (they translate themselves), tool bar buttons
// (their actions are translated) and Qt's own parts (object names beginning "qt_"). A value
// with bad escapes is logged and its built-in text kept.
//
// A window of the program is translated by deriving it from TBaseForm, which calls LoadForm once
// the window is built; a new control needs an object name and a line in every language file.
#pragma once

#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "ui/translation/translationini.h"

class QComboBox;
class QListWidget;
class QObject;
class QWidget;

class TStringLoader final {
 public:
  // One text of a window that the loader translates.
  struct TFormString {
    QPointer<QObject> Component;
    QString Section;
    QString Key;       // object name + "." + property; empty for a component without a name
    QString Property;  // "Caption", "Hint", "Title", "Filter", "Text" or "items"
    QString Text;      // the text it shows now
  };

  // An empty fileName gives a loader that translates nothing (pass-through). A file that does not
  // exist gives an empty translation. A file that cannot be read is logged and gives
  // pass-through.
  explicit TStringLoader(const QString& fileName);
  ~TStringLoader();
  TStringLoader(const TStringLoader&) = delete;
  TStringLoader& operator=(const TStringLoader&) = delete;

  // The installed loader, or null.
  static TStringLoader* current();
  // Installs a loader for the whole program (null: none), freeing the one before.
  static void install(std::unique_ptr<TStringLoader> loader);

  // Keeps a property of a component untranslated. "*" keeps them all (and the entries made
  // before); any other name replaces the component's entries with that one.
  static void MakeUntranslatable(QObject* component, const QString& property);
  static bool isUntranslatable(QObject* component, const QString& property);
  // A component whose texts come from elsewhere (the ribbon: its numbered texts): neither it nor
  // anything it holds is translated by name.
  static void setTranslatesItself(QObject* component);
  static bool translatesItself(const QObject* component);

  // The texts of a window as LoadForm visits them. previousNames: "name=stored name" lines.
  static QList<TFormString> formStrings(QWidget* form, const QStringList& previousNames = {});
  static QString formSection(QWidget* form, const QStringList& previousNames = {});

  // Gives the window the default font and translates it in the section of its class.
  void LoadForm(QWidget* form, const QStringList& previousNames = {});
  void LoadFormStrings(QWidget* form, const QString& section, const QStringList& previousNames = {});
  // A combo box's or check-list box's items, key name + ".items" in the section of its window's
  // class. A translation with fewer items than the built-in list keeps the built-in items from
  // there on and is completed in the language file.
  void LoadCombo(QComboBox* comboBox);
  void loadCombos(QWidget* form);
  void LoadCheckListBox(QListWidget* listBox);
  // The translation of a numbered text, or internalValue (pass-through, -1, not in the file).
  QString loadResourceStr(int index, const QString& internalValue);
  // Sets a value (escapes encoded) and saves the file. A failure logs and turns pass-through on.
  void writeBackValue(const QString& section, const QString& name, const QString& value);

  const QString& section() const { return FSection; }

  // Pass-through: every lookup gives the built-in text.
  bool myIsLibrary = false;
  // Write texts the file lacks into it (off in this program).
  bool writeBack = false;
  // The system's dialog font at its default size, regular.
  QFont defaultFont;

 private:
  // The decoded value of a key, or false when the file lacks it (or it cannot be decoded).
  bool lookup(const QString& section, const QString& key, QString* value);
  QStringList translatedItems(QWidget* box, const QStringList& builtIn, bool* changed);

  TCVMemIniFile FMemIniFile;
  QString FSection;
};
