/*
 * Translates a window's texts from one language file held in memory. TFormWalker visits the
 * window's components in a fixed order and uses readText to collect each translatable property's
 * current text under the key "object name.property". LoadFormStrings looks each key up in the
 * window's section and passes every value it finds to writeText, which writes it back through the
 * same Qt setter readText read from. Combo-box and check-list items take a separate path through
 * translatedItems, and numbered texts come from the "global" section. The program shares one
 * loader held in gLoader; if the file cannot be opened or written, the loader switches to
 * pass-through (myIsLibrary).
 */
#include "ui/translation/stringloader.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include "base/appfolders.h"
#include "logging/logger.h"
#include "ui/common/uihelpers.h"
#include "ui/translation/translationencoding.h"

namespace {
// Owns the installed loader; install replaces it, which destroys the previous one.
std::unique_ptr<TStringLoader> gLoader;
// Dynamic property holding a sorted string list of upper-cased property names, or "*" for all of
// them.
const char* const kUntranslatable = "tolvaneUntranslatable";
// Dynamic bool property; once set, TFormWalker skips the component and everything under it.
const char* const kTranslatesItself = "tolvaneTranslatesItself";

QString caption() { return QStringLiteral("Caption"); }
QString hint() { return QStringLiteral("Hint"); }
QString items() { return QStringLiteral("items"); }

// ---- hints: "tool tip|status text", or one text for both ----------------------------------------

QString joinHint(const QString& tip, const QString& status) {
  // Example: tip "Open" with status "Open" gives "Open"; with status "Opens a file" it gives
  // "Open|Opens a file"; an empty tip with a status gives "|status".
  if (status.isEmpty() || status == tip) return tip;
  return tip + QLatin1Char('|') + status;
}

// An action's tool tip falls back to its text: without a status text it has no hint of its own.
QString actionHint(const QAction* a) {
  return a->statusTip().isEmpty() ? QString() : joinHint(a->toolTip(), a->statusTip());
}

QString widgetHint(const QWidget* w) { return joinHint(w->toolTip(), w->statusTip()); }

// The tab widget a page sits in, or null.
QTabWidget* tabWidgetOf(const QWidget* page) {
  // A QTabWidget keeps its pages in a QStackedWidget, so a page's grandparent is the tab widget.
  auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
  return stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
}

// A group box of radio buttons only: its items are the radio buttons' captions.
QList<QRadioButton*> radioItems(const QObject* o) {
  QList<QRadioButton*> radios;
  // Children that are not widgets, such as layouts, are skipped. Any widget that is not a radio
  // button makes the whole box count as no radio group. A group box with no widget children also
  // yields an empty list.
  if (!qobject_cast<const QGroupBox*>(o)) return radios;
  for (QObject* child : o->children()) {
    if (!child->isWidgetType()) continue;
    auto* radio = qobject_cast<QRadioButton*>(child);
    if (!radio) return {};
    radios << radio;
  }
  return radios;
}

// The text a property stands for on this component; false when it has none.
bool readText(QObject* o, const QString& property, QString* text) {
  // For an action, only Caption and Hint count; any other property returns false.
  const bool isCaption = property == caption();
  const bool isHint = property == hint();
  if (auto* a = qobject_cast<QAction*>(o)) {
    if (isCaption) *text = a->text();
    if (isHint) *text = actionHint(a);
    return isCaption || isHint;
  }
  // Checked before the widget branch: "items" exists only on radio groups, and otherwise returns
  // false without trying a declared property.
  if (property == items()) {
    const QList<QRadioButton*> radios = radioItems(o);
    if (radios.isEmpty()) return false;
    QStringList lines;
    for (QRadioButton* r : radios) lines << r->text();
    *text = lines.join(QLatin1Char('\n'));
    return true;
  }
  if (auto* w = qobject_cast<QWidget*>(o)) {
    // Hint always succeeds for a widget, even when empty. A menu's hint is kept on its menuAction,
    // just as writeText stores it.
    if (isHint) {
      *text = qobject_cast<QMenu*>(w) ? actionHint(static_cast<QMenu*>(w)->menuAction()) : widgetHint(w);
      return true;
    }
    // The first matching type wins. A caption on a widget that matches none of these types falls
    // through to the Text check and then to the declared-property lookup.
    if (isCaption) {
      if (auto* b = qobject_cast<QAbstractButton*>(w)) return *text = b->text(), true;
      if (auto* l = qobject_cast<QLabel*>(w)) return *text = l->text(), true;
      if (auto* m = qobject_cast<QMenu*>(w)) return *text = m->title(), true;
      if (auto* g = qobject_cast<QGroupBox*>(w)) return *text = g->title(), true;
      if (qobject_cast<QToolBar*>(w) || qobject_cast<QDockWidget*>(w) || w->isWindow())
        return *text = w->windowTitle(), true;
      if (QTabWidget* tabs = tabWidgetOf(w)) return *text = tabs->tabText(tabs->indexOf(w)), true;
    }
    if (property == QLatin1String("Text")) {
      if (auto* e = qobject_cast<QLineEdit*>(w)) return *text = e->placeholderText(), true;
      if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return *text = e->placeholderText(), true;
      if (auto* e = qobject_cast<QTextEdit*>(w)) return *text = e->placeholderText(), true;
    }
  }
  // Components of the program's own that declare the property (file-name edits: Title, Filter).
  const int index = o->metaObject()->indexOfProperty(property.toLatin1().constData());
  // Only a declared property of type QString counts. For example, a QString "Filter" property is
  // read, while an int property of the same name returns false.
  if (index < 0 || o->metaObject()->property(index).metaType().id() != QMetaType::QString) return false;
  *text = o->property(property.toLatin1().constData()).toString();
  return true;
}

// Mirrors readText branch for branch, so each value lands where its text was read from. It is only
// called for strings the walker collected, which readText has already accepted.
void writeText(QObject* o, const QString& property, const QString& value) {
  const bool isCaption = property == caption();
  const bool isHint = property == hint();
  if (auto* a = qobject_cast<QAction*>(o)) {
    if (isCaption) a->setText(value);
    if (isHint) setHint(a, value);
    return;
  }
  if (property == items()) {
    const QList<QRadioButton*> radios = radioItems(o);
    // Lines may end in CRLF, so the trailing '\r' is removed from each line.
    QStringList lines = value.split(QLatin1Char('\n'));
    for (QString& l : lines)
      if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    // Items the translation lacks keep their built-in captions: no choice is lost.
    for (int i = 0; i < radios.size() && i < lines.size(); ++i)
      if (!lines[i].isEmpty()) radios[i]->setText(lines[i]);
    return;
  }
  if (auto* w = qobject_cast<QWidget*>(o)) {
    if (isHint) {
      if (auto* m = qobject_cast<QMenu*>(w)) {
        setHint(m->menuAction(), value);
      } else {
        setHint(w, value);
        // After setHint, the page's tool tip as it now stands is copied onto its tab.
        if (QTabWidget* tabs = tabWidgetOf(w)) tabs->setTabToolTip(tabs->indexOf(w), w->toolTip());
      }
      return;
    }
    if (isCaption) {
      if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->setText(value);
      if (auto* l = qobject_cast<QLabel*>(w)) return l->setText(value);
      if (auto* m = qobject_cast<QMenu*>(w)) return m->setTitle(value);
      if (auto* g = qobject_cast<QGroupBox*>(w)) return g->setTitle(value);
      if (qobject_cast<QToolBar*>(w) || qobject_cast<QDockWidget*>(w) || w->isWindow())
        return w->setWindowTitle(value);
      if (QTabWidget* tabs = tabWidgetOf(w)) return tabs->setTabText(tabs->indexOf(w), value);
    }
    if (property == QLatin1String("Text")) {
      if (auto* e = qobject_cast<QLineEdit*>(w)) return e->setPlaceholderText(value);
      if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->setPlaceholderText(value);
      if (auto* e = qobject_cast<QTextEdit*>(w)) return e->setPlaceholderText(value);
    }
  }
  // Reached only for properties that readText found declared with type QString.
  o->setProperty(property.toLatin1().constData(), value);
}

// Each line has the form "name=stored name". The first line whose left side matches (ignoring
// case) gives the right side. Lines with no "=" or that start with "=" are ignored. Example:
// "BTNGO=startButton" maps "btnGo" to "startButton".
QString mappedName(const QString& name, const QStringList& previousNames) {
  for (const QString& line : previousNames) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq > 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
  }
  return name;
}

// Walks a window's components in the order LoadForm translates them.
class TFormWalker final {
 public:
  TFormWalker(QWidget* form, const QString& section, const QStringList& previousNames)
      : FForm(form), FSection(section), FPreviousNames(previousNames) {}

  // FVisited and FStrings accumulate across calls, so each walker is meant to run once.
  QList<TStringLoader::TFormString> run() {
    visit(FForm);
    return FStrings;
  }

 private:
  // Components without an object name are still recorded, with an empty key. LoadFormStrings skips
  // them, but formStrings callers see them.
  void add(QObject* o, const QString& property) {
    if (TStringLoader::isUntranslatable(o, property)) return;
    QString text;
    if (!readText(o, property, &text)) return;
    const QString name = o->objectName().isEmpty() ? QString() : mappedName(o->objectName(), FPreviousNames);
    FStrings.push_back(
        {o, FSection, name.isEmpty() ? QString() : name + QLatin1Char('.') + property, property, text});
  }

  // Children are visited first, then the widget's actions. FVisited stops an action that is both a
  // child and in actions() from being added twice, and the same goes for a menu reached from
  // several actions.
  void descend(QObject* o) {
    for (QObject* child : o->children()) visit(child);
    if (auto* w = qobject_cast<QWidget*>(o)) {
      // Actions shown here that belong elsewhere, and the menus of submenu entries.
      for (QAction* a : w->actions()) {
        visit(a);
        if (auto* menu = a->menu<QMenu*>()) visit(menu);
      }
    }
  }

  void visit(QObject* o) {
    if (!o || FVisited.contains(o)) return;
    FVisited.insert(o);
    if (auto* a = qobject_cast<QAction*>(o)) {
      // A submenu's own action shows the menu's title, which the menu translates; a tool bar's
      // toggle action follows the tool bar's title.
      auto* bar = qobject_cast<QToolBar*>(a->parent());
      auto* dock = qobject_cast<QDockWidget*>(a->parent());
      const bool toggle = (bar && bar->toggleViewAction() == a) || (dock && dock->toggleViewAction() == a);
      // Separators, submenu actions and the toggle actions of tool bars and docks add nothing.
      // Actions are never descended into.
      if (!a->isSeparator() && !a->menu<QMenu*>() && !toggle) {
        add(a, caption());
        add(a, hint());
      }
      return;
    }
    auto* w = qobject_cast<QWidget*>(o);
    // Other windows, such as dialogs parented to the form, are skipped. Menus are windows too, but
    // they belong to the form, so they go on.
    if (w && w != FForm && w->isWindow() && !qobject_cast<QMenu*>(w)) return;
    // The form itself is translated even when it is flagged.
    if (o != FForm && TStringLoader::translatesItself(o)) return;
    // A tool button driven by a default action takes its text from that action, which is
    // translated instead.
    if (auto* tb = qobject_cast<QToolButton*>(o); tb && tb->defaultAction()) return;
    // Qt's internal components add nothing themselves, but their children are still walked.
    if (o->objectName().startsWith(QLatin1String("qt_"))) {
      descend(o);
      return;
    }
    // Labels get only Caption, and buttons and menus get Caption and Hint. All other components
    // try all five properties and let readText decide which apply. A radio group stops at "items",
    // so its radio buttons are not translated one by one.
    if (qobject_cast<QLabel*>(o)) {
      add(o, caption());
    } else if (qobject_cast<QAbstractButton*>(o) || qobject_cast<QMenu*>(o)) {
      add(o, caption());
      add(o, hint());
    } else {
      for (const char* p : {"Caption", "Title", "Filter", "Hint", "Text"}) add(o, QString::fromLatin1(p));
      if (!radioItems(o).isEmpty()) {
        add(o, items());
        return;
      }
    }
    descend(o);
  }

  QWidget* FForm;
  QString FSection;
  QStringList FPreviousNames;
  QSet<QObject*> FVisited;
  QList<TStringLoader::TFormString> FStrings;
};

// Drops one trailing empty line. Example: "a\r\nb\r\n" gives ["a", "b"], while an empty value
// stays [""].
QStringList splitLines(const QString& value) {
  QStringList lines = value.split(QLatin1Char('\n'));
  for (QString& l : lines)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  if (lines.size() > 1 && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Uses the window's plain class name, with no previousNames mapping, unlike LoadForm.
QString ownerSection(QWidget* box) {
  QWidget* owner = box->window();
  return QString::fromLatin1(owner->metaObject()->className());
}
}  // namespace

TStringLoader::TStringLoader(const QString& fileName) : myIsLibrary(fileName.isEmpty()) {
  // The font is set before the early return, so pass-through loaders also have defaultFont.
  const QFont app = QApplication::font();
  defaultFont = QFont(app.family(), app.pointSize());
  if (myIsLibrary) return;
  try {
    if (QFileInfo::exists(fileName)) {
      // The encoding is detected (using the folder's cache) only for a file that exists. A missing
      // file gives an empty in-memory file under that name.
      forceFolder(QFileInfo(fileName).absolutePath() + QLatin1Char('/'));
      FMemIniFile = TCVMemIniFile(fileName, DetectCharacterEncoding(fileName));
    } else {
      FMemIniFile = TCVMemIniFile(fileName);
    }
  } catch (const std::exception& e) {
    logError(QStringLiteral("Error creating string loader: "), &e);
    // Any failure while opening leaves a loader that passes every text through unchanged.
    myIsLibrary = true;
  }
}

TStringLoader::~TStringLoader() = default;

TStringLoader* TStringLoader::current() { return gLoader.get(); }

void TStringLoader::install(std::unique_ptr<TStringLoader> loader) { gLoader = std::move(loader); }

void TStringLoader::MakeUntranslatable(QObject* component, const QString& property) {
  QStringList list = component->property(kUntranslatable).toStringList();
  // Example: ["CAPTION"] plus "*" gives ["*", "CAPTION"], and then "Hint" gives ["HINT"].
  if (property == QLatin1String("*")) {
    if (!list.contains(QLatin1String("*"))) list << QStringLiteral("*");
  } else {
    list = {property.toUpper()};
  }
  list.sort();
  component->setProperty(kUntranslatable, list);
}

void TStringLoader::setTranslatesItself(QObject* component) {
  component->setProperty(kTranslatesItself, true);
}

bool TStringLoader::translatesItself(const QObject* component) {
  return component->property(kTranslatesItself).toBool();
}

bool TStringLoader::isUntranslatable(QObject* component, const QString& property) {
  const QStringList list = component->property(kUntranslatable).toStringList();
  // The property is upper-cased, so the check ignores case.
  return list.contains(QLatin1String("*")) || list.contains(property.toUpper());
}

QString TStringLoader::formSection(QWidget* form, const QStringList& previousNames) {
  return mappedName(QString::fromLatin1(form->metaObject()->className()), previousNames);
}

QList<TStringLoader::TFormString> TStringLoader::formStrings(QWidget* form,
                                                             const QStringList& previousNames) {
  return TFormWalker(form, formSection(form, previousNames), previousNames).run();
}

void TStringLoader::LoadForm(QWidget* form, const QStringList& previousNames) {
  // The font is set even in pass-through.
  form->setFont(defaultFont);
  LoadFormStrings(form, formSection(form, previousNames), previousNames);
}

void TStringLoader::LoadFormStrings(QWidget* form, const QString& section, const QStringList& previousNames) {
  // Set before the pass-through return, so section() names the last window loaded either way.
  FSection = section;
  if (myIsLibrary) return;
  for (const TFormString& s : TFormWalker(form, section, previousNames).run()) {
    // Skips unnamed components and those destroyed since the walk, which the QPointer has nulled.
    if (s.Key.isEmpty() || !s.Component) continue;
    // Empty texts are left alone, except Hint, so a translation can give a hint to a component
    // that has none.
    if (s.Text.isEmpty() && s.Property != hint()) continue;
    QString value;
    // A value with bad escapes is treated like a missing one. With writeBack on, the built-in text
    // would then replace it.
    if (!lookup(FSection, s.Key, &value)) {
      if (writeBack && !s.Text.isEmpty()) writeBackValue(FSection, s.Key, s.Text);
      continue;
    }
    // An empty translation keeps the built-in text.
    if (!value.isEmpty()) writeText(s.Component, s.Property, value);
  }
}

bool TStringLoader::lookup(const QString& section, const QString& key, QString* value) {
  // Checked first so that a missing key and an undecodable value can be told apart;
  // loadResourceStr relies on this.
  if (!FMemIniFile.ValueExists(section, key)) return false;
  try {
    *value = DecodeEscapes(FMemIniFile.ReadString(section, key));
    return true;
  } catch (const ETranslationEscape& e) {
    logError(QStringLiteral("%1: [%2] %3: ").arg(FMemIniFile.FileName(), section, key), &e);
    return false;
  }
}

// Example: built-in ["Red", "Green", "Blue"] with the value "Rot\nGrün" gives ["Rot", "Grün",
// "Blue"] and sets changed. The file line becomes "Rot\r\nGrün\r\nBlue", whatever writeBack says.
// A longer translation is kept whole.
QStringList TStringLoader::translatedItems(QWidget* box, const QStringList& builtIn, bool* changed) {
  *changed = false;
  const QString section = ownerSection(box);
  const QString key = box->objectName() + QStringLiteral(".items");
  QString value;
  if (myIsLibrary || box->objectName().isEmpty() || !lookup(section, key, &value)) return builtIn;
  QStringList lines = splitLines(value);
  // An identical list leaves changed false, so the caller leaves the widget untouched.
  if (lines == builtIn) return builtIn;
  *changed = true;
  if (lines.size() < builtIn.size()) {
    lines += builtIn.mid(lines.size());
    writeBackValue(section, key, lines.join(QStringLiteral("\r\n")));
  }
  return lines;
}

void TStringLoader::LoadCombo(QComboBox* comboBox) {
  QStringList builtIn;
  for (int i = 0; i < comboBox->count(); ++i) builtIn << comboBox->itemText(i);
  bool changed = false;
  const QStringList lines = translatedItems(comboBox, builtIn, &changed);
  if (!changed) return;
  // The selection is restored after the refill: an editable box gets its typed text back, and any
  // other box keeps its position. The new list is never shorter, so the index stays in range.
  const QString text = comboBox->currentText();
  const int index = comboBox->currentIndex();
  comboBox->clear();
  comboBox->addItems(lines);
  if (comboBox->isEditable())
    comboBox->setEditText(text);
  else
    comboBox->setCurrentIndex(index);
}

void TStringLoader::loadCombos(QWidget* form) {
  // findChildren searches recursively, so combo boxes nested at any depth are loaded.
  for (QComboBox* box : form->findChildren<QComboBox*>()) LoadCombo(box);
}

void TStringLoader::LoadCheckListBox(QListWidget* listBox) {
  QStringList builtIn;
  for (int i = 0; i < listBox->count(); ++i) builtIn << listBox->item(i)->text();
  bool changed = false;
  const QStringList lines = translatedItems(listBox, builtIn, &changed);
  if (!changed) return;
  QList<Qt::CheckState> states;
  // Check states carry over by position. Items added from a longer translation start unchecked.
  for (int i = 0; i < listBox->count(); ++i) states << listBox->item(i)->checkState();
  listBox->clear();
  for (int i = 0; i < lines.size(); ++i) {
    auto* item = new QListWidgetItem(lines[i], listBox);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(i < states.size() ? states[i] : Qt::Unchecked);
  }
}

QString TStringLoader::loadResourceStr(int index, const QString& internalValue) {
  // -1 marks a text with no number.
  if (myIsLibrary || index == -1) return internalValue;
  const QString key = QString::number(index);
  QString value;
  if (lookup(QStringLiteral("global"), key, &value)) return value;
  // Writes back only when the key is missing entirely, not when it exists but fails to decode.
  if (writeBack && !FMemIniFile.ValueExists(QStringLiteral("global"), key))
    writeBackValue(QStringLiteral("global"), key, internalValue);
  return internalValue;
}

void TStringLoader::writeBackValue(const QString& section, const QString& name, const QString& value) {
  try {
    FMemIniFile.WriteString(section, name, EncodeIniValue(value));
    // Saved only when the file has a name. A failure turns on pass-through for the rest of the
    // run.
    if (!FMemIniFile.FileName().isEmpty()) FMemIniFile.UpdateFile();
  } catch (const std::exception& e) {
    logError(QStringLiteral("Error writing back value: "), &e);
    myIsLibrary = true;
  }
}
