// KWObject.cpp
//
// CKWObject's virtual destructor, defined here once so that the class's
// table of virtual functions lives in the base library and every class
// derived from it, in either library, shares it.

#include <deruze/KWObject.h>

CKWObject::~CKWObject() = default;
