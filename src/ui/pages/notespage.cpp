/*
 * Builds the Notes page: one monospaced memo that fills the page, emits changed() on every text
 * change and is bound to the Notes setting.
 */
#include "ui/pages/notespage.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "settings/settings.h"
#include "ui/common/uihelpers.h"

TNotesPage::TNotesPage(QWidget* parent) : TSettingsPage(parent) {
  setObjectName(QStringLiteral("TabSheet1"));
  notes = new QPlainTextEdit(this);
  notes->setObjectName(QStringLiteral("notes"));
  setMonospaced(notes);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(notes);
  connect(notes, &QPlainTextEdit::textChanged, this, &TNotesPage::changed);
  bind({{"Notes", notes}});
}
