// KWRef.h
//
// IKWRef, an atomic reference count for objects shared between holders.
// The count starts at 1 (the creator's reference). Release only counts down
// and returns what is left: the object's owner decides what to do at 0,
// usually by deleting the object in its own Release.
//
//   class CFrame : public CKWObject, public IKWRef {
//   public:
//       int32_t Release() override {
//           int32_t left = IKWRef::Release();
//           if (left <= 0) { delete this; return 0; }
//           return left;
//       }
//   };
#pragma once

#include <atomic>
#include <cstdint>

#include <deruze/DRExport.h>

// A reference count for classes that mix it in; it never deletes its object.
class DERUZE_API IKWRef {
 public:
  IKWRef();  // count 1
  // A copy is a new object: its count starts at 1 again.
  IKWRef(const IKWRef&);
  // Assignment leaves this object's count as it is.
  IKWRef& operator=(const IKWRef&);
  virtual ~IKWRef();

  // Adds one reference; returns the new count.
  virtual int32_t AddRef();
  // Gives up one reference; returns the count left. Never deletes.
  virtual int32_t Release();
  // The current count.
  virtual int32_t GetRef() const;

 private:
  std::atomic<int32_t> m_nRef;
};
