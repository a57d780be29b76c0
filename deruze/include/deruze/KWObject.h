// KWObject.h
//
// CKWObject, the root of the base library's class tree. Its only virtual
// operation is the destructor, so that any object can be deleted through a
// CKWObject pointer.
//
//   class CMyThing : public CKWObject { ... };
//   CKWObject* p = new CMyThing;  delete p;   // runs ~CMyThing
#pragma once

#include <deruze/DRExport.h>

// The root class; see KWObject.h.
class DERUZE_API CKWObject {
 public:
  CKWObject() = default;                             // no state
  CKWObject(const CKWObject&) = default;             // copies nothing: the root has no state
  CKWObject& operator=(const CKWObject&) = default;  // the same
  virtual ~CKWObject();
};
