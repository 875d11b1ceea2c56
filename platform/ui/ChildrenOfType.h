#pragma once
// A widget's children of one C++ type. The toolkit's typed search (findChildren<T*>) tells types
// apart by their meta-object, so for a class without a meta-object of its own it takes every child
// of its nearest toolkit base (every widget, for a plain QWidget subclass). These compare the real
// type instead.

#include <QList>
#include <QObject>
#include <QString>

namespace zw {

template <class T>
QList<T*> ChildrenOfType(const QObject& parent, Qt::FindChildOptions how = Qt::FindChildrenRecursively) {
  QList<T*> found;
  for (QObject* child : parent.findChildren<QObject*>(QString(), how)) {
    if (auto* typed = dynamic_cast<T*>(child)) found.push_back(typed);
  }
  return found;
}

// The first child of type T (with the object name `name`, when one is given); null when none.
template <class T>
T* ChildOfType(const QObject& parent, const QString& name = QString(),
               Qt::FindChildOptions how = Qt::FindChildrenRecursively) {
  for (QObject* child : parent.findChildren<QObject*>(name, how)) {
    if (auto* typed = dynamic_cast<T*>(child)) return typed;
  }
  return nullptr;
}

}  // namespace zw
