/* CTLine: the kind is registered so that values of it can be told apart;
   no object of it is made here. */
#ifndef ZEK_CT_CTLINE_H
#define ZEK_CT_CTLINE_H

#include <CoreText/CTBase.h>

typedef const struct ZEKCTLine* CTLineRef;

CF_EXTERN_C_BEGIN

CT_EXPORT CFTypeID CTLineGetTypeID(void);

CF_EXTERN_C_END

#endif /* ZEK_CT_CTLINE_H */
