// What a property may hold as an object: TObject is the root of every such value, TStringList
// holds strings each with an optional attached object, TObjectList an owning list of objects.
// The engine creates, owns and writes these for class-typed properties.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
  virtual QString ClassName() const = 0;
};

// Strings, each with an optional attached object that the list owns.
class TStringList final : public TObject {
 public:
  QString ClassName() const override { return QStringLiteral("TStringList"); }
  int Count() const { return int(FItems.size()); }
  const QString& Strings(int i) const { return FItems.at(size_t(i)).Str; }
  TObject* Objects(int i) const { return FItems.at(size_t(i)).Obj.get(); }
  void Add(const QString& s, std::unique_ptr<TObject> obj = nullptr) {
    FItems.push_back({s, std::move(obj)});
  }
  void Clear() { FItems.clear(); }
  QStringList strings() const;

 private:
  struct Item {
    QString Str;
    std::unique_ptr<TObject> Obj;
  };
  std::vector<Item> FItems;
};

// An owning list of objects.
class TObjectList final : public TObject {
 public:
  QString ClassName() const override { return QStringLiteral("TObjectList"); }
  int Count() const { return int(FItems.size()); }
  TObject* Items(int i) const { return FItems.at(size_t(i)).get(); }
  void Add(std::unique_ptr<TObject> obj) { FItems.push_back(std::move(obj)); }
  // Puts obj in place of item i, which is freed.
  void Replace(int i, std::unique_ptr<TObject> obj) { FItems.at(size_t(i)) = std::move(obj); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TObject>> FItems;
};
