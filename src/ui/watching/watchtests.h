// The two tests that try a configuration without waiting for real file events. The folder test
// lists in the live log which folders and files the settings would consider, running nothing.
// The action test runs the configured command at once on files the user picks, through the
// engine's normal command composition with the prefix "TEST", bypassing the settling wait, the
// exclusive-access test and the pending list. Both work whether or not a session runs.
#pragma once

#include <QByteArrayList>
#include <QStringList>
#include <functional>

class TEngineBinding;
class TSettings;

class TWatchTests final {
 public:
  explicit TWatchTests(TEngineBinding& binding) : FBinding(binding) {}

  // The folder test over a copy of the window's values (the engine's): lines "Folder(s) test
  // start", "Found folder: " / "Found file  : " + the full name, "Folder(s) test stop"; the live
  // log is emptied first. FTP lines and lines that name no existing folder are skipped.
  void folderTest(const TSettings& settings);

  // The action test's first step: the window's values are validated. On failure the message is
  // shown as an error and false returned.
  bool prepareActionTest(const TSettings& settings);
  // The action test's run, once files were chosen: the files that pass the file types run the
  // command (in the order given); the number left out is reported first (the engine's).
  void runActionTest(const TSettings& settings, const QStringList& files);

 private:
  TEngineBinding& FBinding;
};
