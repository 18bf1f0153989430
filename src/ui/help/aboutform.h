// The About box ("About Tolvane"): the program's icon, name, version and platform, the buttons
// "Web site" and "Other products" (help commands), and two pages that load their file when first
// shown: "Release Notes" (the installation's "whatsnew.txt", or its file in the window's language,
// "whatsnew.de-DE.txt"; one paragraph a line, wrapped at the page's width) and "License
// Agreement" (its "license.htm", in a browser view whose links open outside). A file that cannot
// be had is named in place of the content. The box closes when it hands something to another
// program (the web site, the product list, a link of the licence): that program comes up in front
// of it, and a modal box hidden behind it would block the main window's commands unseen.
#pragma once

#include <QDialog>
#include <functional>

#include "ui/translation/baseform.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTextBrowser;

class TAboutForm final : public QDialog, public TBaseForm {
  Q_OBJECT
 public:
  // helpCommand runs a help command by its tag; openAddress opens a link of the licence page.
  TAboutForm(std::function<void(int)> helpCommand, std::function<void(const QString&)> openAddress,
             QWidget* parent = nullptr);

  // The page's file, and what a page shows (loaded when the page is first shown).
  static QString releaseNotesFile();
  static QString licenseFile();
  void showReleaseNotes();
  void showLicense();
  void AfterLanguageLoaded() override;

  QLabel* imgIcon = nullptr;
  QLabel* lblProductName = nullptr;
  QLabel* lblVersion = nullptr;
  QPushButton* btnWebSite = nullptr;
  QPushButton* btnProducts = nullptr;
  QPushButton* OKButton = nullptr;
  QTabWidget* PageControl = nullptr;
  QPlainTextEdit* memReleaseNotes = nullptr;
  QTextBrowser* wbLicense = nullptr;

 private:
  void pageChanged(int index);
  std::function<void(int)> FHelpCommand;
  std::function<void(const QString&)> FOpenAddress;
  bool FNotesLoaded = false;
  bool FLicenseLoaded = false;
};

// The platform shown beside the version: "x64" on x86-64, else the processor's name.
QString platformName();
