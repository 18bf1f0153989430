// The desktop's one file dialog, answered as a user would: each kind opens as asked and gives
// what was chosen.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>

#include "testenv.h"
#include "ui/common/filedialog.h"
#include "uitest.h"

namespace {
// Each case is run twice through chooseFiles: first the driver records how the dialog was set up
// and accepts it, then the dialog is cancelled and the result must be an empty list.
TEST(FileDialog, EachKindOpensAsAskedAndGivesTheChoice) {
  uitest::TDesktopEnvironment env;
  uitest::TModalDriver driver;
  const QString base = testenv::testFolder();
  testenv::writeFile(base + "a.tvx", "x");
  testenv::writeFile(base + "b.tvx", "x");
  // The folder case picks this "sub" folder by typing its name, so it must exist before the dialog
  // lists the base folder.
  QDir().mkpath(base + "sub");
  using R = TFileDialogRequest;
  const struct {
    const char* what;
    R request;
    QFileDialog::FileMode mode;
    QFileDialog::AcceptMode accept;
    // These are the name filters the dialog shows: each "label|pattern" pair of the request's
    // Filter appears as one label entry, "All files (*.*)" appears as "All files (*)", and a
    // request without a Filter shows "All Files (*)".
    QStringList filters;
    QString typed;  // into the name field
    QStringList chosen;
  } cases[] = {
      {.what = "a document to open",
       .request = {.Kind = R::fdOpenFile,
                   .Name = "OpenDialog",
                   .Title = "Load",
                   .Filter = "Tolvane Files (*.tvx)|*.tvx|All files (*.*)|*.*",
                   .Folder = base,
                   .ReadOnly = true},
       .mode = QFileDialog::ExistingFile,
       .accept = QFileDialog::AcceptOpen,
       .filters = {"Tolvane Files (*.tvx)", "All files (*)"},
       .typed = "a.tvx",
       .chosen = {base + "a.tvx"}},
      {.what = "files to try",
       .request = {.Kind = R::fdOpenFiles, .Name = "TestFileDialog", .Title = "Try", .Folder = base},
       .mode = QFileDialog::ExistingFiles,
       .accept = QFileDialog::AcceptOpen,
       .filters = {"All Files (*)"},
       .typed = "\"a.tvx\" \"b.tvx\"",
       .chosen = {base + "a.tvx", base + "b.tvx"}},
      {.what = "a name to save as, the suffix added",
       .request = {.Kind = R::fdSaveFile,
                   .Name = "SaveDialog",
                   .Title = "Save",
                   .Filter = "Tolvane Files (*.tvx)|*.tvx",
                   .DefaultSuffix = "tvx",
                   .Folder = base,
                   .File = "new"},
       .mode = QFileDialog::AnyFile,
       .accept = QFileDialog::AcceptSave,
       .filters = {"Tolvane Files (*.tvx)"},
       .typed = "",
       .chosen = {base + "new.tvx"}},
      {.what = "a folder",
       .request = {.Kind = R::fdFolder, .Name = "FolderDialog", .Title = "Browse", .Folder = base},
       .mode = QFileDialog::Directory,
       .accept = QFileDialog::AcceptOpen,
       .filters = {"All Files (*)"},
       .typed = "sub",
       .chosen = {base + "sub"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QString name, title;
    QFileDialog::FileMode mode{};
    QFileDialog::AcceptMode accept{};
    QStringList filters;
    bool readOnly = false;
    // The callback runs while the modal dialog is open and only copies its settings into the
    // locals above, because the checks against the case run after chooseFiles has returned.
    driver.expect([&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      // ASSERT_NE leaves only the lambda, so a widget that is not a QFileDialog leaves the locals
      // at their defaults and the checks below fail.
      ASSERT_NE(dialog, nullptr);
      name = dialog->objectName();
      title = dialog->windowTitle();
      mode = dialog->fileMode();
      accept = dialog->acceptMode();
      filters = dialog->nameFilters();
      readOnly = dialog->testOption(QFileDialog::ReadOnly);
      // Typing into the name field selects the way a user would: two quoted names select both
      // files. An empty entry keeps the preset name, so "new" plus the default suffix "tvx" gives
      // "new.tvx".
      if (!c.typed.isEmpty()) dialog->findChild<QLineEdit*>("fileNameEdit")->setText(c.typed);
      static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(chooseFiles(nullptr, c.request), c.chosen);
    EXPECT_EQ(name, c.request.Name);
    EXPECT_EQ(title, c.request.Title);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(accept, c.accept);
    EXPECT_EQ(filters, c.filters);
    EXPECT_EQ(readOnly, c.request.ReadOnly);
    // After cancel the driver rejects the next dialog, so the second call covers the cancelled
    // path of the same request.
    driver.cancel();
    EXPECT_TRUE(chooseFiles(nullptr, c.request).isEmpty()) << "cancelled";
  }
  // Any dialog the driver did not expect fails the test, and its entries are printed one per line.
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
}
}  // namespace
