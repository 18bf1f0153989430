// The per-user application store: a serializable object whose only persisted property, Data,
// is a list of records of different classes (at most one of each), kept in "application.info"
// in stream version 1. One store per (folder type, application identity), created on first use.
#pragma once

#include <QRecursiveMutex>
#include <QString>
#include <memory>

#include "base/appidentity.h"
#include "settings/serializable.h"

class TFileRegistry final : public TSerializableObject {
 public:
  TFileRegistry();
  QString ClassName() const override { return QStringLiteral("TFileRegistry"); }
  int SerializerVersion() const override { return 1; }

  // Constructs the store and loads fileName (placed by folderType) when it exists.
  static std::unique_ptr<TFileRegistry> CreateFromFileRegistry(const QString& fileName,
                                                               TFileRegistryFolderType folderType);

  TObjectList* Data() const { return static_cast<TObjectList*>(objectProperty(QStringLiteral("Data"))); }

  // Under the store's lock: the first record of class T (or derived from it); GetOrCreate
  // constructs and adds one when there is none.
  template <class T>
  T* GetData() {
    QMutexLocker lock(&FLock);
    TObjectList* list = Data();
    for (int i = 0; list && i < list->Count(); ++i)
      if (auto* r = dynamic_cast<T*>(list->Items(i))) return r;
    return nullptr;
  }
  template <class T>
  T* GetOrCreate() {
    QMutexLocker lock(&FLock);
    if (T* r = GetData<T>()) return r;
    auto record = std::make_unique<T>();
    T* raw = record.get();
    // A record read while its class was not registered is held anonymously: the new record
    // takes its values and its place, so the store never keeps two records of one class.
    if (!adoptAnonymous(*raw))
      AddData(std::move(record));
    else
      record.release();
    return raw;
  }
  // The same by class name (letter case ignored); GetOrCreate builds the record through the
  // class registry.
  TSerializableObject* GetData(const QString& className);
  TSerializableObject* GetOrCreate(const QString& className);
  void AddData(std::unique_ptr<TSerializableObject> record);

 private:
  static const TPropTable& propertyTable();
  // Replaces an anonymous record named like record's class by record, which takes its values
  // (and is then owned by the store); false when there is none.
  bool adoptAnonymous(TSerializableObject& record);
  QRecursiveMutex FLock;
};

// The store of (application, folderType); cvaCurrent is the running program. Identities that
// keep a file load it on first use; others live in memory only.
TFileRegistry* ApplicationStore(TCarvothApplication application, TFileRegistryFolderType folderType);
bool UsesApplicationStore(TCarvothApplication application);
// Saves the store of that pair to its file (XML, no flags) when the identity keeps one.
void SaveApplicationStore(TCarvothApplication application, TFileRegistryFolderType folderType);
// The relative name of the store file: company/application/"application.info".
QString ApplicationStoreFileName();
// Tests: forget every store.
void freeApplicationStores();
