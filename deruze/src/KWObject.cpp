#include <deruze/KWObject.h>

CKWObject::~CKWObject() = default;
