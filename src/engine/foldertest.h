// The folder test's walk: which folders and files a configuration would consider, as the live
// log's lines ("Folder(s) test start", "Found folder: " / "Found file  : " + the full name,
// "Folder(s) test stop"). FTP lines and lines that name no existing folder are skipped. It only
// reads the file system, so it may run on any thread (a large tree takes a while).
#pragma once

#include <QStringList>

struct TWatchConfig;

QStringList folderTestLines(const TWatchConfig& config);
