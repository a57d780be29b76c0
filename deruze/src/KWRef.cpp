// KWRef.cpp
//
// IKWRef, the reference count shared by the base library's counted
// objects. It only counts: the classes that derive from it decide what the
// last release does. A copied object starts with a count of its own, one.

#include <deruze/KWRef.h>

IKWRef::IKWRef() : m_nRef(1) {}

IKWRef::IKWRef(const IKWRef&) : m_nRef(1) {}

IKWRef& IKWRef::operator=(const IKWRef&) { return *this; }

IKWRef::~IKWRef() = default;

int32_t IKWRef::AddRef() { return m_nRef.fetch_add(1, std::memory_order_relaxed) + 1; }

// acq_rel: whoever sees the count reach 0 must see every write made by the
// holders that released before it.
int32_t IKWRef::Release() { return m_nRef.fetch_sub(1, std::memory_order_acq_rel) - 1; }

int32_t IKWRef::GetRef() const { return m_nRef.load(std::memory_order_acquire); }
