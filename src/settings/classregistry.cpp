/*
 * Keeps the map from class name to factory behind one mutex, keyed by the lowercased name, with
 * the name as given stored beside its factory. CreateNewInstance copies the factory out under the
 * lock and calls it after the lock is released, so a factory may itself register or look up
 * classes.
 */
#include "settings/classregistry.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include "settings/serializable.h"

namespace {
struct TRegisteredClass {
  QString Name;
  TClassRegistry::TFactory Factory;
};

QMutex gClassLock;
QHash<QString, TRegisteredClass>& classRegistry() {
  static QHash<QString, TRegisteredClass> registry;
  return registry;
}
}  // namespace

void TClassRegistry::RegisterClass(const QString& className, TFactory factory) {
  QMutexLocker lock(&gClassLock);
  classRegistry().insert(className.toLower(), {className, std::move(factory)});
}

bool TClassRegistry::IsClassRegistered(const QString& className) {
  QMutexLocker lock(&gClassLock);
  return classRegistry().contains(className.toLower());
}

std::unique_ptr<TObject> TClassRegistry::CreateNewInstance(const QString& className) {
  // The two list types are matched exactly, with case, before the registry is consulted.
  if (className == QLatin1String("TStringList")) return std::make_unique<TStringList>();
  if (className == QLatin1String("TObjectList")) return std::make_unique<TObjectList>();
  TFactory factory;
  {
    QMutexLocker lock(&gClassLock);
    const auto it = classRegistry().constFind(className.toLower());
    if (it != classRegistry().constEnd()) factory = it->Factory;
  }
  if (factory) return factory();
  auto anonymous = std::make_unique<TSerializableObject>();
  anonymous->setActualClassName(className);
  anonymous->AfterConstruction();
  return anonymous;
}
