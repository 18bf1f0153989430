// The class registry of the serialization engine: factories by class name, registered at
// start-up (registerSettingsClasses), through which readers create the objects a document or
// stream names. Lookup ignores letter case; registration and lookup may run on any thread.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class TObject;
class TSerializableObject;

class TClassRegistry final {
 public:
  using TFactory = std::function<std::unique_ptr<TSerializableObject>()>;

  // A later registration of the same name replaces the earlier; with an empty factory
  // CreateNewInstance treats the name as unknown.
  static void RegisterClass(const QString& className, TFactory factory);
  static bool IsClassRegistered(const QString& className);
  // The registered class, "TStringList"/"TObjectList", or an anonymous TSerializableObject that
  // stands for that class name.
  static std::unique_ptr<TObject> CreateNewInstance(const QString& className);
};
