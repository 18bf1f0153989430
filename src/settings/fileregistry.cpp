/*
 * A store whose single Data property is an object list of records, each found by its actual class
 * name without regard to case, together with a process-wide table of stores indexed by folder type
 * and application identity. Records are looked up, created on demand, or put in place of anonymous
 * records of the same name. ApplicationStore creates each slot once under gStoresLock and loads it
 * from the application file only for identities that use one; SaveApplicationStore writes an
 * existing slot, and freeApplicationStores drops every slot.
 */
#include "settings/fileregistry.h"

#include <QMutex>
#include <array>

#include "base/exception.h"
#include "logging/logger.h"

const TPropTable& TFileRegistry::propertyTable() {
  static const TPropTable table{
      proptable::object("Data", TPropKind::ObjectList, QStringLiteral("TObjectList"))};
  return table;
}

TFileRegistry::TFileRegistry() : TSerializableObject(&propertyTable()) { AfterConstruction(); }

std::unique_ptr<TFileRegistry> TFileRegistry::CreateFromFileRegistry(const QString& fileName,
                                                                     TFileRegistryFolderType folderType) {
  auto store = std::make_unique<TFileRegistry>();
  store->SetRegistryFile(fileName, folderType);
  // The file read is the one RegistryFileName reports after SetRegistryFile, not fileName as
  // given.
  store->LoadFromFile(store->RegistryFileName());
  return store;
}

TSerializableObject* TFileRegistry::GetData(const QString& className) {
  QMutexLocker lock(&FLock);
  TObjectList* list = Data();
  // Until the first AddData there may be no list, and then nothing is found; among equal names,
  // the first in list order wins.
  for (int i = 0; list && i < list->Count(); ++i) {
    auto* r = dynamic_cast<TSerializableObject*>(list->Items(i));
    if (r && r->ActualClassName().compare(className, Qt::CaseInsensitive) == 0) return r;
  }
  return nullptr;
}

TSerializableObject* TFileRegistry::GetOrCreate(const QString& className) {
  QMutexLocker lock(&FLock);
  if (TSerializableObject* r = GetData(className)) return r;
  // Created through the registry, so an unregistered name gives an anonymous record; an object
  // that is not serializable is refused before its ownership moves to the list.
  std::unique_ptr<TObject> obj = CreateNewInstance(className);
  auto* raw = dynamic_cast<TSerializableObject*>(obj.get());
  if (!raw) throw TException(QStringLiteral("PROGRAMMING ERROR: %1 is no record class").arg(className));
  obj.release();
  AddData(std::unique_ptr<TSerializableObject>(raw));
  return raw;
}

// Finds an anonymous record named like record's class, copies its values into record by saving to
// a stream and loading from it, and puts record in its slot.
bool TFileRegistry::adoptAnonymous(TSerializableObject& record) {
  TObjectList* list = Data();
  for (int i = 0; list && i < list->Count(); ++i) {
    auto* r = dynamic_cast<TSerializableObject*>(list->Items(i));
    if (!r || r->ClassName() != QLatin1String("TSerializableObject") ||
        r->ActualClassName().compare(record.ClassName(), Qt::CaseInsensitive) != 0)
      continue;
    try {
      record.LoadFromStream(r->SaveToStream());
    } catch (const std::exception& e) {
      // Values the class no longer accepts: the record starts from its defaults instead.
      logWarning(QStringLiteral("Cannot take over the stored %1 record: %2")
                     .arg(record.ClassName(), exceptionMessage(e)));
    }
    // From here on the list owns record.
    list->Replace(i, std::unique_ptr<TObject>(&record));
    return true;
  }
  return false;
}

void TFileRegistry::AddData(std::unique_ptr<TSerializableObject> record) {
  if (!record) throw TException(QStringLiteral("PROGRAMMING ERROR: AddData without a record"));
  QMutexLocker lock(&FLock);
  TObjectList* list = Data();
  if (!list) {
    // The list is created on first use, so records can be added to a store that loaded no Data
    // element.
    FindProp(QStringLiteral("Data"))->ObjectValue = std::make_unique<TObjectList>();
    list = Data();
  }
  list->Add(std::move(record));
}

namespace {
constexpr int kFolderTypes = 5;
constexpr int kIdentities = 19;
QMutex gStoresLock;
std::array<std::array<std::unique_ptr<TFileRegistry>, kIdentities>, kFolderTypes>& stores() {
  static std::array<std::array<std::unique_ptr<TFileRegistry>, kIdentities>, kFolderTypes> s;
  return s;
}

TCarvothApplication resolve(TCarvothApplication app) {
  return app == cvaCurrent ? currentApplicationIdentity() : app;
}

void checkRange(TCarvothApplication app, TFileRegistryFolderType folderType) {
  if (int(app) < 0 || int(app) >= kIdentities || int(folderType) < 0 || int(folderType) >= kFolderTypes)
    throw TException(QStringLiteral("PROGRAMMING ERROR: no application store for %1/%2")
                         .arg(int(app))
                         .arg(int(folderType)));
}
}  // namespace

QString ApplicationStoreFileName() {
  return CompanyNameProvider() + QLatin1Char('/') + ApplicationNameProvider() +
         QStringLiteral("/application.info");
}

bool UsesApplicationStore(TCarvothApplication application) {
  // cvaCurrent is resolved first, so the answer is for the running application's identity.
  const int a = int(resolve(application));
  return a >= 1 && a <= 11;
}

TFileRegistry* ApplicationStore(TCarvothApplication application, TFileRegistryFolderType folderType) {
  const TCarvothApplication app = resolve(application);
  checkRange(app, folderType);
  QMutexLocker lock(&gStoresLock);
  // One slot for each folder type and identity; the first call fills it, and later calls return
  // the same object until freeApplicationStores.
  auto& slot = stores()[size_t(folderType)][size_t(app)];
  if (!slot) {
    // Identities that use no application store get an empty store that is never loaded, and
    // SaveApplicationStore never writes it.
    slot = UsesApplicationStore(app)
               ? TFileRegistry::CreateFromFileRegistry(ApplicationStoreFileName(), folderType)
               : std::make_unique<TFileRegistry>();
  }
  return slot.get();
}

void SaveApplicationStore(TCarvothApplication application, TFileRegistryFolderType folderType) {
  const TCarvothApplication app = resolve(application);
  checkRange(app, folderType);
  if (!UsesApplicationStore(app)) return;
  TFileRegistry* store = nullptr;
  {
    QMutexLocker lock(&gStoresLock);
    // Only an existing slot is saved; the lock covers the lookup, not the save.
    store = stores()[size_t(folderType)][size_t(app)].get();
  }
  if (store) store->SaveToFileRegistry(smXML, 0);
}

void freeApplicationStores() {
  QMutexLocker lock(&gStoresLock);
  // Every store is destroyed here, so pointers returned earlier by ApplicationStore must not be
  // used afterwards.
  for (auto& row : stores())
    for (auto& s : row) s.reset();
}
