#include "common/utils/CStyleCallbackData.h"

namespace misc {

CStyleCallbackData::CStyleCallbackData(int initialCount) : referenceCount(initialCount) {}

CStyleCallbackData::~CStyleCallbackData() = default;

void CStyleCallbackData::addRef(CStyleCallbackData* data)
{
    // A new reference is always taken through an existing one, so no ordering is needed here.
    data->referenceCount.fetch_add(1, std::memory_order_relaxed);
}

void CStyleCallbackData::release(CStyleCallbackData* data)
{
    // acq_rel: every holder's writes to the object happen before the deleting thread's destructor.
    if (data->referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete data;
}

}  // namespace misc
