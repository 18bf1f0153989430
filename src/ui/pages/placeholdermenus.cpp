/*
 * Gives the command edit and the parameters edit each their own context menu, both built from the
 * same entries. fill adds the six placeholders from kPlaceholders with untranslatable captions and
 * their hints, then one entry per environment variable read from environ. Each entry keeps the
 * text it inserts in its data. A right-click opens a field's menu at the pointer, and
 * insFilenameClick walks up from the chosen action to find which menu, and so which edit, it
 * belongs to.
 */
#include "ui/pages/placeholdermenus.h"

#include <QLineEdit>
#include <QMenu>
#include <QProcessEnvironment>

#include "base/exception.h"
#include "ui/common/uihelpers.h"
#include "ui/translation/stringloader.h"

// The process environment: "NAME=value" C strings, ending at a null entry.
extern char** environ;

namespace {
struct TPlaceholder {
  int Tag;
  const char* Name;  // the same in both menus: one translation for both
  const char* Caption;
  const char* Hint;
};
// Tag goes onto each action as its "tag" property; Caption is both the menu text and the text that
// is inserted.
constexpr TPlaceholder kPlaceholders[] = {
    {1, "insFILE", "%FILE%", "Insert the full filename with path"},
    {2, "insFILEPATH", "%FILEPATH%", "Insert just the file path, with trailing slash"},
    {3, "insFILENAME", "%FILENAME%", "Insert the filename and extension only"},
    {4, "insNAME", "%NAME%", "Insert just the file name, without extension"},
    {5, "insEXT", "%EXT%", "Insert just the file extension, with leading period"},
    {6, "insFILELIST", "%FILELIST%", "Insert the full name and path of the list file"},
};

// A menu shows "&" as an accelerator mark: the text of an entry is kept in its data.
QString menuCaption(const QString& text) {
  QString caption = text;
  // "&&" shows as a single "&", e.g. a variable named A&B appears as %A&B% instead of underlining
  // the B.
  caption.replace(QLatin1Char('&'), QLatin1String("&&"));
  return caption;
}

void showMenuFor(QLineEdit* edit, QMenu* menu) {
  // Replaces the edit's built-in context menu, so a right-click shows only this menu.
  edit->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(edit, &QWidget::customContextMenuRequested, menu,
                   [edit, menu](const QPoint& at) { menu->exec(edit->mapToGlobal(at)); });
}
}  // namespace

TPlaceholderMenus::TPlaceholderMenus(QLineEdit* parameters, QLineEdit* command, QObject* parent)
    : QObject(parent),
      FParametersEdit(parameters),
      FCommandEdit(command),
      FParameters(new QMenu(parameters)),
      FCommand(new QMenu(command)) {
  FParameters->setObjectName(QStringLiteral("popParameters"));
  FCommand->setObjectName(QStringLiteral("popCommand"));
  FParameters->setToolTipsVisible(true);
  FCommand->setToolTipsVisible(true);
  fill(FParameters);
  fill(FCommand);
  showMenuFor(parameters, FParameters);
  showMenuFor(command, FCommand);
}

TPlaceholderMenus::~TPlaceholderMenus() {
  // If an edit was already deleted, its menu went with it and the QPointer is null, so this delete
  // does nothing.
  delete FParameters;
  delete FCommand;
}

void TPlaceholderMenus::fill(QMenu* menu) {
  for (const TPlaceholder& p : kPlaceholders) {
    QAction* a = menu->addAction(QString::fromLatin1(p.Caption));
    a->setObjectName(QString::fromLatin1(p.Name));
    // The caption is the literal placeholder, so it is kept out of translation.
    TStringLoader::MakeUntranslatable(a, QStringLiteral("Caption"));
    // The data, not the shown caption, is what insFilenameClick inserts.
    a->setData(QString::fromLatin1(p.Caption));
    a->setProperty("tag", p.Tag);
    a->setToolTip(QString::fromLatin1(p.Hint));
    a->setStatusTip(QString::fromLatin1(p.Hint));
    connect(a, &QAction::triggered, this, [this, a] { insFilenameClick(a); });
  }
  QMenu* system = menu->addMenu(QStringLiteral("System Variables"));
  system->setObjectName(QStringLiteral("SystemVariables"));
  // Stops at the terminating null entry; the first test also covers a null environ.
  for (char** e = environ; e && *e; ++e) {
    const QByteArray entry(*e);
    const qsizetype eq = entry.indexOf('=');
    // An entry with no "=" is taken whole as the name.
    const QString name = QString::fromLocal8Bit(eq < 0 ? entry : entry.left(eq));
    // A blank name would give an entry with nothing between the percent signs, so it is left out.
    if (name.trimmed().isEmpty()) continue;
    const QString text = QLatin1Char('%') + name + QLatin1Char('%');
    // Only the caption is escaped; the data below keeps the raw "%NAME%" text.
    QAction* a = system->addAction(menuCaption(text));
    TStringLoader::MakeUntranslatable(a, QStringLiteral("*"));
    a->setData(text);
    connect(a, &QAction::triggered, this, [this, a] { insFilenameClick(a); });
  }
}

void TPlaceholderMenus::insFilenameClick(QAction* entry) {
  QLineEdit* target = nullptr;
  // Walks up the parent chain because an environment entry belongs to the "System Variables"
  // submenu, whose parent is the menu, while a placeholder entry belongs to the menu itself.
  for (QObject* o = entry->parent(); o; o = o->parent()) {
    if (o == FParameters) target = FParametersEdit;
    if (o == FCommand) target = FCommandEdit;
    if (target) break;
  }
  // An action from neither menu has no field to insert into.
  if (!target) throw TException(QStringLiteral("Not implemented: ") + entry->text());
  // insert() replaces the selection and is one step of the edit's undo history.
  target->insert(QLatin1Char('"') + entry->data().toString() + QLatin1Char('"'));
}
