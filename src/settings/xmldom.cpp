/*
 * Implements the element's attribute and child operations and the prolog comment list. Each child
 * is owned by its parent through a unique_ptr, so appending never moves existing children, and
 * destroying the parent frees the whole subtree. Every lookup is a linear scan in document order.
 */
#include "settings/xmldom.h"

#include "base/exception.h"

TXmlElement::~TXmlElement() {
  // Children are destroyed iteratively so that a deep tree cannot exhaust the stack.
  std::vector<std::unique_ptr<TXmlElement>> pending = std::move(FChildren);
  while (!pending.empty()) {
    std::unique_ptr<TXmlElement> e = std::move(pending.back());
    pending.pop_back();
    // Each popped element hands its children to the pending list before it is destroyed, so it
    // dies childless and no destructor goes more than one level deep.
    for (auto& c : e->FChildren) pending.push_back(std::move(c));
    e->FChildren.clear();
  }
}

bool TXmlElement::hasAttribute(const QString& name) const {
  for (const auto& a : FAttributes)
    if (a.Name == name) return true;
  return false;
}

QString TXmlElement::attribute(const QString& name, const QString& defaultValue) const {
  for (const auto& a : FAttributes)
    if (a.Name == name) return a.Value;
  return defaultValue;
}

void TXmlElement::setAttribute(const QString& name, const QString& value) {
  for (auto& a : FAttributes)
    if (a.Name == name) {
      a.Value = value;
      return;
    }
  // An unknown name is appended, so attributes keep the order in which they were first set.
  FAttributes.push_back({name, value});
}

const TXmlElement* TXmlElement::firstChild(const QString& name, Qt::CaseSensitivity cs) const {
  for (const auto& c : FChildren)
    if (c->FName.compare(name, cs) == 0) return c.get();
  return nullptr;
}

TXmlElement* TXmlElement::firstChild(const QString& name, Qt::CaseSensitivity cs) {
  for (auto& c : FChildren)
    if (c->FName.compare(name, cs) == 0) return c.get();
  return nullptr;
}

TXmlElement& TXmlElement::appendChild(const QString& name, const QString& text) {
  return appendChild(std::make_unique<TXmlElement>(name, text));
}

TXmlElement& TXmlElement::appendChild(std::unique_ptr<TXmlElement> element) {
  FChildren.push_back(std::move(element));
  return *FChildren.back();
}

void TXmlElement::removeChild(int index) { FChildren.erase(FChildren.begin() + index); }

void TXmlElement::clearChildren() {
  std::vector<std::unique_ptr<TXmlElement>> old = std::move(FChildren);
  FChildren.clear();
}

QStringList TXmlDocument::prologComments() const {
  QStringList result;
  for (const auto& n : Prolog)
    if (n.kind == TXmlPrologNode::Comment) result << n.Value;
  return result;
}
